// Writes starter settings for a first run: four simulated cameras playing the shared test
// clips, detection on. Leaves existing settings alone.
#include "TDataPaths.h"
#include "config/TMonitorConfig.h"

#include <ZKQBase.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

// Takes the media folder as its one argument, settles the data folder, fills the shared
// monitorConfig and has save() write it out. An existing config.xml ends the run with exit code 0
// before createDataFolderTree, so running the tool again counts as success.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zkv-demo-settings MEDIA_FOLDER\n");
        return 2;
    }
    chooseDataRoot();
    const std::string path = monitorDir + "/config.xml";
    if (QFile::exists(zkq::str2qstr(path))) {
        std::fprintf(stderr, "[run] using the existing settings %s\n", path.c_str());
        return 0;
    }
    createDataFolderTree();
    const std::string media = argv[1];
    // The loop below reads one entry per camera. With a larger MAX_CAMERA_CNT the entries not
    // listed here would be null pointers, which must not be appended to a string.
    const char* clips[MAX_CAMERA_CNT] = {"people.mp4", "people.mp4", "no_people.mp4", "people_1080p25.mp4"};
    monitorConfig.configPath = path;
    monitorConfig.cameraType = CT_SIM;
    monitorConfig.setFreshStreamDefaults();
    monitorConfig.cameraCnt = MAX_CAMERA_CNT;
    monitorConfig.isShowLog = true;
    for (int i = 0; i < MAX_CAMERA_CNT; ++i) {
        monitorConfig.cameraPara[i].needDetecte = true;
        monitorConfig.cameraPara[i].ConfThresh = 0.3;
        monitorConfig.cameraPara[i].SimulateVidio = media + "/" + clips[i];
    }
    monitorConfig.save();
    std::fprintf(stderr, "[run] wrote starter settings %s\n", path.c_str());
    return 0;
}
