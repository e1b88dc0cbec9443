#pragma once
// Standard error as the log writer uses it: a line goes out only as far as it goes without
// waiting long (a pipe nobody reads, a stopped terminal, a closed reader), so the writer
// never hangs on it. Lines that do not go out are counted and reported with one line
// "N log lines lost" as soon as writing works again.

#include <string>

namespace zkv {

class TStderrOutput {
public:
    // text ends with its newline.
    void write(const std::string& text);

private:
    bool send(const std::string& text);

    unsigned long long mLost = 0;
    bool mBlocked = false; // the last line did not go out: the next one does not wait
    bool mCutLine = false; // a line stopped half-way; the report starts a new one
};

} // namespace zkv
