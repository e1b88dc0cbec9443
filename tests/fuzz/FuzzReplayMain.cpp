// Runs a fuzz target over its seed corpus once, without libFuzzer: the seeds and every crash
// input kept there stay regression tests of the normal build. Arguments name extra files or
// folders; without any, the target's corpus folder is used.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
QStringList inputsOf(const QString& path) {
    if (!QFileInfo(path).isDir()) return {path};
    QStringList files;
    for (const QFileInfo& info : QDir(path).entryInfoList(QDir::Files, QDir::Name))
        files << info.filePath();
    return files;
}
} // namespace

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    QStringList inputs;
    for (int i = 1; i < argc; ++i)
        inputs << inputsOf(QString::fromLocal8Bit(argv[i]));
    if (argc < 2) inputs = inputsOf(ZKV_FUZZ_CORPUS);
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    for (const QString& path : inputs) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray bytes = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    std::printf("%d inputs replayed\n", int(inputs.size()));
    return 0;
}
