/*
 * Builds the form for the fleet settings and moves values between it and a TFleetSettings. fill
 * copies settings into the widgets and store reads them back; apart from the port's range,
 * validity is not checked here but in TFleetSettings::problem.
 */
#include "fleet/TFleetSettingsBox.h"

#include <ZKQBase.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QSysInfo>

TFleetSettingsBox::TFleetSettingsBox(QWidget* parent) : TSwitchedBox(parent, "gbFleet", tr("MQTT 集群输出")) {
    mHost = addLine(tr("服务器"), "edtFleetHost");
    mPort = new QSpinBox(fields());
    mPort->setObjectName("sbxFleetPort");
    mPort->setRange(1, 65535);
    form()->addRow(tr("端口"), mPort);
    mUser = addLine(tr("用户名"), "edtFleetUser");
    mPassWord = addLine(tr("密码"), "edtFleetPassWord");
    mPassWord->setEchoMode(QLineEdit::Password);
    mTls = new QCheckBox(tr("TLS 加密"), fields());
    mTls->setObjectName("chkFleetTls");
    form()->addRow(mTls);
    mCaFile = addLine(tr("CA 证书"), "edtFleetCaFile");
    mTopicPrefix = addLine(tr("主题前缀"), "edtFleetTopicPrefix");
    mNodeName = addLine(tr("节点名称"), "edtFleetNodeName");
    mNodeName->setPlaceholderText(QSysInfo::machineHostName());
    connect(mTls, &QCheckBox::toggled, mCaFile, &QWidget::setEnabled);
}

QLineEdit* TFleetSettingsBox::addLine(const QString& caption, const char* name) {
    auto* edit = new QLineEdit(fields());
    edit->setObjectName(name);
    form()->addRow(caption, edit);
    return edit;
}

void TFleetSettingsBox::fill(const TFleetSettings& s) {
    setSwitchedOn(s.enabled);
    mHost->setText(zkq::str2qstr(s.host));
    // The spin box clamps to 1 to 65535: a stored port of 0 shows as 1, and store then reports a
    // change.
    mPort->setValue(s.port);
    mUser->setText(zkq::str2qstr(s.user));
    mPassWord->setText(zkq::str2qstr(s.passWord));
    mTls->setChecked(s.tls);
    // toggled fires only when the state changes, so the connection alone would not set this when
    // the check box already matches.
    mCaFile->setEnabled(s.tls);
    mCaFile->setText(zkq::str2qstr(s.caFile));
    mTopicPrefix->setText(zkq::str2qstr(s.topicPrefix));
    mNodeName->setText(zkq::str2qstr(s.nodeName));
}

bool TFleetSettingsBox::store(TFleetSettings& s) const {
    // Starts from a copy so that what has no field, such as undecryptedPassWord, survives, and s
    // stays untouched when nothing differs.
    TFleetSettings edited = s;
    edited.enabled = isChecked();
    edited.host = zkq::qstr2str(mHost->text().trimmed());
    edited.port = mPort->value();
    edited.user = zkq::qstr2str(mUser->text());
    edited.passWord = zkq::qstr2str(mPassWord->text());
    edited.tls = mTls->isChecked();
    edited.caFile = zkq::qstr2str(mCaFile->text().trimmed());
    edited.topicPrefix = zkq::qstr2str(mTopicPrefix->text().trimmed());
    edited.nodeName = zkq::qstr2str(mNodeName->text().trimmed());
    if (edited == s) return false;
    s = edited;
    return true;
}
