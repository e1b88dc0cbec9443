#pragma once

#include <QScrollArea>

class QVBoxLayout;

// One page of the parameter dialog: group boxes stacked top to bottom, scrolling when the
// screen is too short for them.
class TSettingsPage : public QScrollArea {
    Q_OBJECT
public:
    TSettingsPage(QWidget* parent, const char* name);

    // The parent for the page's boxes.
    QWidget* content() const { return widget(); }
    // Places box below the boxes already there.
    void addBox(QWidget* box);

    // All of the page with room for the scroll bar, so that a page cut short by the screen
    // only scrolls up and down.
    QSize sizeHint() const override;

private:
    QVBoxLayout* mBoxes;
};
