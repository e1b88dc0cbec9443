#pragma once
// Stream addresses of a network camera, built from the URL templates in camera.json beside the
// plug-in ("url" the main stream, "subUrl" the sub-stream). Placeholders: {account}, {password}, {ip},
// {resolution}.

#include <string>
#include <vector>

struct TRtspAddress {
    std::string url;                  // what the stream is opened with
    std::string masked;               // the same with account and password replaced, for log lines
    std::vector<std::string> secrets; // the password as given and as encoded
};

// Used when camera.json is missing or holds no "url".
constexpr const char* kDefaultUrlTemplate = "rtsp://{account}:{password}@{ip}:554/stream";

// The "url" of the JSON file, or the default template.
std::string loadUrlTemplate(const std::string& configFile);
// Empty when ip can stand as the host of a URL; otherwise why not.
std::string hostProblem(const std::string& ip);
// Empty when the template is an RTSP URL template; otherwise why not.
std::string templateProblem(const std::string& urlTemplate);
// The "subUrl" of the JSON file, the camera's second, smaller stream; empty when there is none.
std::string loadSubUrlTemplate(const std::string& configFile);
// Account and password are percent-encoded, so no character of theirs changes the URL.
TRtspAddress expandUrlTemplate(const std::string& urlTemplate, const std::string& account,
                               const std::string& password, const std::string& ip, int resolution);
