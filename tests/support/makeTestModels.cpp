// Writes the test models into the folder given: run at build time, so tests of any folder
// and the program copies they start find them in bin/testmodels.
#include "OnnxTestModel.h"

#include <QDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder) || !onnxtest::writeFile(QDir(folder).filePath("fails_off_416x256.onnx"),
                                                       onnxtest::failsOffSizeModel())) {
        std::fprintf(stderr, "cannot write the test models into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
