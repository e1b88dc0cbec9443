/*
 * Muxes the part file of a killed run again with GStreamer to make an ordinary clip. begin()
 * checks the part file, removes it when it holds no movie fragment, and otherwise starts a
 * pipeline that writes a temporary file. The owner then calls poll() until it returns true;
 * complete() moves the result into place or decides what becomes of the part file, while cancel()
 * gives up the attempt. A null mPipeline means that nothing is running.
 */
#include "TClipRepair.h"

#include "gstSupport.h"

#include <cameraClipApi.h>
#include <zkvFunctions.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
uint64_t bigEndian(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

std::string errorOf(GstMessage* message) {
    g_autoptr(GError) error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    return error ? error->message : "unknown error";
}

// A regular file's permissions, or false when path is no such file (or a link).
bool partFile(const std::string& path, unsigned& mode, bool& playable) {
    // O_NOFOLLOW makes open fail on a symbolic link, and fstat on the descriptor describes the
    // very file that is then scanned.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    mode = st.st_mode & 0777;
    playable = regular && hasMovieFragment(fd);
    close(fd);
    return regular;
}
} // namespace

// Walks the top-level boxes by their size fields, without reading their contents: after a first
// box of 24 bytes and a second of 700, the third header is read at 724. A header cut off by the
// end of the file ends the search with false.
bool hasMovieFragment(int fd) {
    off_t at = 0;
    unsigned char header[16];
    for (int boxes = 0; boxes < 100000; ++boxes) {
        if (pread(fd, header, 8, at) != 8) return false;
        uint64_t size = bigEndian(header, 4);
        if (std::memcmp(header + 4, "moof", 4) == 0) return true;
        if (size == 1) {
            if (pread(fd, header + 8, 8, at + 8) != 8) return false;
            size = bigEndian(header + 8, 8);
        }
        // Sizes 2 to 7 would be smaller than the header itself.
        if (size < 8) return false; // 0: the last box, running to the end
        at += off_t(size);
    }
    return false;
}

TClipRepair::TClipRepair(std::string partPath, std::string clipPath)
    : mPart(std::move(partPath)), mClip(std::move(clipPath)), mTemporary(mClip + ".repair") {}

TClipRepair::~TClipRepair() {
    // After poll() returned true or cancel() ran, mPipeline is null and nothing is left to undo.
    if (mPipeline) cancel();
}

std::unique_ptr<TClipRepair> TClipRepair::begin(const std::string& partPath, const std::string& clipPath) {
    ensureGstInit();
    std::unique_ptr<TClipRepair> repair(new TClipRepair(partPath, clipPath));
    bool playable = false;
    if (!partFile(partPath, repair->mMode, playable)) return nullptr; // gone meanwhile, or not ours to open
    if (!playable) {
        if (unlink(partPath.c_str()) == 0)
            zkv::APPshowMessage("clip of an unclean end held no picture, removed: " + partPath,
                                zkv::LK_NOTICE);
        else
            zkv::APPshowMessage("clip of an unclean end cannot be removed: " + partPath + ": " +
                                    std::strerror(errno),
                                zkv::LK_FAILURE);
        return nullptr;
    }
    std::string problem;
    if (!repair->start(problem)) {
        repair->complete(problem, false);
        return nullptr;
    }
    return repair;
}

bool TClipRepair::start(std::string& problem) {
    // Made here with the part file's permissions, which the writer keeps.
    unlink(mTemporary.c_str());
    // O_EXCL makes this fail if the name was taken again after the unlink.
    const int fd =
        open(mTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mMode));
    if (fd < 0) {
        problem = "cannot write " + mTemporary + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    g_autoptr(GError) error = nullptr;
    mPipeline.reset(gst_parse_launch("filesrc name=in ! parsebin ! mp4mux ! filesink name=out", &error));
    if (!mPipeline) {
        problem = error ? error->message : "cannot build the pipeline";
        return false;
    }
    // Paths go in as properties, never into the pipeline text.
    GstElement* in = gst_bin_get_by_name(GST_BIN(mPipeline.get()), "in");
    // gst_bin_get_by_name returns a reference, released below; mOut then stays valid only while
    // mPipeline holds the element.
    mOut = gst_bin_get_by_name(GST_BIN(mPipeline.get()), "out");
    g_object_set(in, "location", mPart.c_str(), nullptr);
    g_object_set(mOut, "location", mTemporary.c_str(), nullptr);
    gst_object_unref(in);
    gst_object_unref(mOut);
    mStarted = std::chrono::steady_clock::now();
    gst_element_set_state(mPipeline.get(), GST_STATE_PLAYING);
    return true;
}

// Takes at most one message off the bus and does not wait for it. Must not be called again once it
// has returned true, since mPipeline is null then.
bool TClipRepair::poll() {
    g_autoptr(GstBus) bus = gst_element_get_bus(mPipeline.get());
    g_autoptr(GstMessage) message =
        gst_bus_pop_filtered(bus, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // An error from the file sink means that writing failed, so the part file is kept for another
    // try; an error from any other element, or 30 s without an end, blames the part file.
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        complete(errorOf(message), GST_MESSAGE_SRC(message) != GST_OBJECT(mOut));
    else if (message)
        complete(std::string(), false);
    else if (std::chrono::steady_clock::now() - mStarted >= std::chrono::milliseconds(kTimeoutMs))
        complete("not done within " + std::to_string(kTimeoutMs / 1000) + " s", true);
    return !mPipeline;
}

// A part file that cannot be repaired is set aside once, so no start tries it again; it keeps
// what it held for whoever wants to look. One that could not be written anew (a full disk, a
// missing element) is not at fault and is tried again at the next start.
void TClipRepair::complete(std::string problem, bool partAtFault) {
    mPipeline.reset();
    if (problem.empty() && std::rename(mTemporary.c_str(), mClip.c_str()) != 0)
        problem = std::string("cannot rename: ") + std::strerror(errno);
    if (problem.empty()) {
        // The part file goes only now that the clip stands under its final name, so a kill in
        // between leaves both rather than neither.
        unlink(mPart.c_str());
        zkv::APPshowMessage("clip of an unclean end kept up to its last whole second: " + mClip,
                            zkv::LK_NOTICE);
        return;
    }
    removeTemporary();
    if (!partAtFault) {
        zkv::APPshowMessage("clip " + mPart + " cannot be repaired now: " + problem +
                                "; the part file is left for the next start",
                            zkv::LK_FAILURE);
        return;
    }
    const std::string broken = mClip + kClipBrokenSuffix;
    // RENAME_NOREPLACE makes this fail rather than overwrite an earlier broken file of that name.
    if (renameat2(AT_FDCWD, mPart.c_str(), AT_FDCWD, broken.c_str(), RENAME_NOREPLACE) == 0)
        zkv::APPshowMessage("clip " + mPart + " cannot be repaired: " + problem + "; set aside as " + broken,
                            zkv::LK_FAILURE);
    else
        zkv::APPshowMessage("clip " + mPart + " cannot be repaired: " + problem + "; nor set aside as " +
                                broken + ": " + std::strerror(errno),
                            zkv::LK_FAILURE);
}

void TClipRepair::cancel() {
    mPipeline.reset();
    removeTemporary();
    zkv::APPshowMessage("clip repair of " + mPart + " stopped; the part file is left for the next start",
                        zkv::LK_NOTICE);
}

// A failure here goes unreported; start() unlinks the same name again before its next attempt.
void TClipRepair::removeTemporary() {
    unlink(mTemporary.c_str());
}
