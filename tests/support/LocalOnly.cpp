// Linked into every test and benchmark program: whatever it runs stays on this machine
// (the network check pings 127.0.0.1) and uses a status block of its own, never the one a
// monitor running on the same machine publishes for its host. Programs it starts inherit
// both through the environment.
#include "StatusBlockView.h"

#include <QtGlobal>

namespace {

class LocalOnly {
public:
    LocalOnly() {
        qputenv("ZKQIPC_PUBLIC_HOST", "127.0.0.1");
        qputenv("ZKQIPC_INTRANET_HOST", "127.0.0.1");
        qputenv(zkvtest::StatusBlockView::kNameVariable, "zkvtest-" + QByteArray::number(qint64(getpid())));
    }
    // The block outlives the monitors the program ran; it goes with the program.
    ~LocalOnly() { zkvtest::StatusBlockView::removeBlock(); }
};

const LocalOnly localOnly;

} // namespace
