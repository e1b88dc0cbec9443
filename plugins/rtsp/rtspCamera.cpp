// Network camera over RTSP. The same source builds the Ahua and the hik plug-in; each finds
// its stream address template in the camera.json beside it.

#include "rtspAddress.h"
#include "rtspStreams.h"

#include <TGstCamera.h>
#include <cameraPluginExports.h>
#include <entryGuard.h>
#include <gstSupport.h>

#include <gst/rtsp/gstrtsptransport.h>

namespace {
// AgreementType 1 is UDP; 0 and anything else TCP, which passes firewalls and NAT.
unsigned lowerTransport(int agreementType) {
    return agreementType == 1 ? GST_RTSP_LOWER_TRANS_UDP : GST_RTSP_LOWER_TRANS_TCP;
}

std::string text(const char* value) {
    // The C interface can pass null, from which no std::string may be built.
    return value ? value : "";
}

// The rejected value as a log line may show it: control characters would break the line.
std::string printable(std::string value) {
    // The cast keeps bytes above 0x7f, as in UTF-8 text, from counting as control characters where
    // char is signed; a line feed becomes "?".
    for (char& c : value)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) c = '?';
    return value;
}

TStreamSource streamSource(const TRtspAddress& address, int agreementType) {
    TStreamSource source;
    source.uri = address.url;
    source.description = address.masked;
    source.secrets = address.secrets;
    source.live = true;
    source.rtspProtocols = lowerTransport(agreementType);
    return source;
}

// Tests slot, host and main template before it touches a stream, so a call rejected here leaves
// whatever is playing as it was. A bad sub-stream template is only reported, and play goes on with
// the main stream.
bool play(const char* account, const char* password, const char* ip, intptr_t windowHandle, int resolution,
          int agreementType, int index) {
    TGstCamera* camera = cameraSlot(index);
    // playStreams uses index for its slots and choices without a test of its own, so an index
    // outside 0 to 3 has to stop here.
    if (!camera) {
        zkv::APPshowMessage("network camera: no camera slot " + std::to_string(index), zkv::LK_FAILURE);
        return false;
    }
    const std::string host = text(ip);
    const std::string hostIssue = hostProblem(host);
    if (!hostIssue.empty()) {
        zkv::APPshowMessage(cameraName(index) + " IP address \"" + printable(host) +
                                "\" rejected: " + hostIssue,
                            zkv::LK_FAILURE);
        return false;
    }
    // The file is read again on each call, so an edited template takes effect with the next
    // RealPlay.
    const std::string configFile = pluginFolder() + "camera.json";
    const std::string urlTemplate = loadUrlTemplate(configFile);
    const std::string templateIssue = templateProblem(urlTemplate);
    if (!templateIssue.empty()) {
        zkv::APPshowMessage(cameraName(index) + ": URL template of " + configFile +
                                " rejected: " + templateIssue,
                            zkv::LK_FAILURE);
        return false;
    }
    const TStreamSource main = streamSource(
        expandUrlTemplate(urlTemplate, text(account), text(password), host, resolution), agreementType);
    const std::string subTemplate = loadSubUrlTemplate(configFile);
    // An empty template just means there is no sub-stream; templateProblem would report it as a
    // fault.
    const std::string subIssue = subTemplate.empty() ? std::string() : templateProblem(subTemplate);
    if (!subIssue.empty())
        zkv::APPshowMessage(cameraName(index) + ": sub-stream URL template of " + configFile +
                                " rejected: " + subIssue + "; the main stream serves",
                            zkv::LK_FAILURE);
    // With a null sub, the main stream is used even where SetPlayStreams chose the sub-stream.
    if (subTemplate.empty() || !subIssue.empty()) return playStreams(index, main, nullptr, windowHandle);
    const TStreamSource sub = streamSource(
        expandUrlTemplate(subTemplate, text(account), text(password), host, resolution), agreementType);
    // main and sub live on this stack frame. That is long enough, since playStreams waits for both
    // open calls before it returns.
    return playStreams(index, main, &sub, windowHandle);
}
} // namespace

bool RealPlay(const char* account, const char* password, const char* ip, intptr_t windowHandle,
              int resolution, int agreementType, int index) noexcept {
    // Capturing by reference works because guardEntry runs the body before it returns.
    return guardEntry(kRealPlayName, index, [&] {
        return play(account, password, ip, windowHandle, resolution, agreementType, index);
    });
}
