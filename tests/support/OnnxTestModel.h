#pragma once
// Writes tiny ONNX models for detector tests, checked through the real runtime: one that
// answers one fixed output whatever the picture (decoding and the class rule), and one that
// loads but fails at every input size but its probe's (a failing pass).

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
constexpr int kInt64 = 7; // TensorProto.DataType INT64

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

// A TensorProto of little-endian values.
template <typename T>
QByteArray tensor(const QByteArray& name, const std::vector<int64_t>& dims, int dataType,
                  const std::vector<T>& values) {
    QByteArray out;
    for (int64_t dim : dims)
        out += number(1, uint64_t(dim));
    return out + number(2, uint64_t(dataType)) + bytes(8, name) +
           bytes(9, QByteArray(reinterpret_cast<const char*>(values.data()), int(values.size() * sizeof(T))));
}

// A NodeProto; attributes are AttributeProto encodings.
inline QByteArray node(const std::vector<QByteArray>& inputs, const QByteArray& output, const QByteArray& op,
                       const QByteArray& attributes = QByteArray()) {
    QByteArray out;
    for (const QByteArray& input : inputs)
        out += bytes(1, input);
    out += bytes(2, output) + bytes(3, output) + bytes(4, op);
    return attributes.isEmpty() ? out : out + bytes(5, attributes);
}

inline QByteArray intAttribute(const QByteArray& name, int64_t value) {
    constexpr int kInt = 2; // AttributeProto.AttributeType INT
    return bytes(1, name) + number(3, uint64_t(value)) + number(20, kInt);
}

// A model of the graph (nodes, initializers and the value infos of input and output), opset 11.
inline QByteArray model(const QByteArray& graphContent) {
    const QByteArray opset = bytes(1, "") + number(2, 11);
    return number(1, 7) + bytes(2, "inferkit-test") + bytes(7, graphContent) + bytes(8, opset);
}

// Input "images" 1 x 3 x side x side (height and width free for side 0); output "output"
// 1 x rows x columns holding values.
inline QByteArray constantModel(int side, int rows, int columns, const std::vector<float>& values) {
    const std::vector<int64_t> outputDims = {1, rows, columns};
    const QByteArray graph = bytes(1, node({"answer"}, "output", "Identity")) + bytes(2, "constant") +
                             bytes(5, tensor("answer", outputDims, kFloat, values)) +
                             bytes(11, valueInfo("images", {1, 3, side, side})) +
                             bytes(12, valueInfo("output", outputDims));
    return model(graph);
}

// Input "images" 1 x 3 x height x width, both free; the input is reshaped to 1 x 3 x 256 x 416,
// so every run of another area fails in the runtime. At 416 x 256, the size the detector
// probes a free input at, it answers 1 x 2184 x 85 zeros: a YOLOX output finding nothing.
inline QByteArray failsOffSizeModel() {
    const std::vector<int64_t> outputDims = {1, 2184, 85};
    const QByteArray nodes = bytes(1, node({"images", "fixedShape"}, "fixed", "Reshape")) +
                             bytes(1, node({"fixed"}, "mean", "ReduceMean", intAttribute("keepdims", 0))) +
                             bytes(1, node({"mean", "zero"}, "nothing", "Mul")) +
                             bytes(1, node({"nothing", "outputShape"}, "output", "Expand"));
    const QByteArray initializers =
        bytes(5, tensor("fixedShape", {4}, kInt64, std::vector<int64_t>{1, 3, 256, 416})) +
        bytes(5, tensor("zero", {}, kFloat, std::vector<float>{0.0f})) +
        bytes(5, tensor("outputShape", {3}, kInt64, outputDims));
    return model(nodes + bytes(2, "fails-off-size") + initializers +
                 bytes(11, valueInfo("images", {1, 3, 0, 0})) + bytes(12, valueInfo("output", outputDims)));
}

inline bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace onnxtest
