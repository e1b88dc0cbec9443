#pragma once
// Writes tiny ONNX models for detector tests: whatever the picture, the model answers one
// fixed output, so decoding and the class rule can be checked through the real runtime.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <vector>

namespace onnxtest {

// Protocol buffer encoding, just the two wire types an ONNX model needs.
inline QByteArray varint(uint64_t value) {
    QByteArray out;
    do {
        char byte = char(value & 0x7f);
        value >>= 7;
        if (value) byte = char(byte | 0x80);
        out.append(byte);
    } while (value);
    return out;
}
inline QByteArray number(int field, uint64_t value) {
    return varint(uint64_t(field) << 3) + varint(value);
}
inline QByteArray bytes(int field, const QByteArray& content) {
    return varint((uint64_t(field) << 3) | 2) + varint(uint64_t(content.size())) + content;
}

constexpr int kFloat = 1; // TensorProto.DataType FLOAT

inline QByteArray valueInfo(const QByteArray& name, const std::vector<int64_t>& dims) {
    QByteArray shape;
    for (size_t i = 0; i < dims.size(); ++i) {
        // TensorShapeProto.dim{dim_value}, or dim{dim_param} naming a free size for dims[i] <= 0.
        const QByteArray dim =
            dims[i] > 0 ? number(1, uint64_t(dims[i])) : bytes(2, "free" + QByteArray::number(int(i)));
        shape += bytes(1, dim);
    }
    const QByteArray tensorType = number(1, kFloat) + bytes(2, shape); // elem_type, shape
    return bytes(1, name) + bytes(2, bytes(1, tensorType));            // name, type{tensor_type}
}

// Input "images" 1 x 3 x side x side (height and width free for side 0); output "output"
// 1 x rows x columns holding values.
inline QByteArray constantModel(int side, int rows, int columns, const std::vector<float>& values) {
    const std::vector<int64_t> outputDims = {1, rows, columns};
    QByteArray tensor;
    for (int64_t dim : outputDims)
        tensor += number(1, uint64_t(dim));
    tensor += number(2, kFloat) + bytes(8, "answer") +
              bytes(9, QByteArray(reinterpret_cast<const char*>(values.data()), int(values.size() * 4)));
    const QByteArray node = bytes(1, "answer") + bytes(2, "output") + bytes(3, "copy") + bytes(4, "Identity");
    const QByteArray graph = bytes(1, node) + bytes(2, "constant") + bytes(5, tensor) +
                             bytes(11, valueInfo("images", {1, 3, side, side})) +
                             bytes(12, valueInfo("output", outputDims));
    const QByteArray opset = bytes(1, "") + number(2, 11);
    return number(1, 7) + bytes(2, "inferkit-test") + bytes(7, graph) + bytes(8, opset);
}

inline bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace onnxtest
