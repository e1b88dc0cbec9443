#pragma once
// Recognises the names the monitor gives its pictures, and only those: housekeeping deletes
// nothing else.

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

// Folders the monitor writes pictures into, each with its own name form.
enum TPictureKind {
    PK_PERSON, // camera1..4: yyyyMMdd_HHmmss_zzz_s<score with 2 decimals>.jpg
    PK_FRAME,  // picture/: yyyyMMdd_HHmmss.jpg, yyyyMMdd_HHmmss_<n>.jpg
    PK_SAMPLE, // SaveImg/: yyyyMMdd_HHmmss.jpg
    PK_CLIP    // camera1..4/clips: yyyyMMdd_HHmmss_zzz.mp4, event clips, counted like pictures
};
// Every picture form may carry "-<n>" before ".jpg": the writer's suffix for a name already
// taken. Clips have none.
// Numbers have at most 9 digits, so no name of these forms is longer than this:
constexpr size_t kPictureNameMax = 47; // 20261215_064329_123_s999999999.99-999999999.jpg

// When a picture was taken, as the local time written in its name: yyyyMMddHHmmsszzz as one
// number, so that comparing numbers compares times. seq orders pictures of one time text.
struct TPictureStamp {
    long long time = 0;
    long long seq = 0;
    bool operator<(const TPictureStamp& o) const { return time < o.time || (time == o.time && seq < o.seq); }
};

// True when name has the form of kind; stamp then holds its time.
bool parsePictureName(std::string_view name, TPictureKind kind, TPictureStamp& stamp);

// What a clip folder holds besides clips: "<clip name>.part", a clip being written or one a
// killed run left, and "<clip name>.broken", a part file that could not be repaired.
enum TClipLeftover { CL_NONE, CL_PART, CL_BROKEN };
// The kind of leftover name is; stamp then holds its clip's time.
TClipLeftover parseClipLeftover(std::string_view name, TPictureStamp& stamp);

// The stamp time of a moment, in local time like the names.
long long pictureTime(std::time_t t);
// "yyyy-MM-dd HH:mm:ss" of a stamp time, for the log.
std::string pictureTimeText(long long time);
