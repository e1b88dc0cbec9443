#pragma once
// Turning a YOLOX-style output into detections: anchor decoding, the class rule and the
// merging of overlapping boxes.

#include "InferKit.h"

#include <vector>

namespace inferkit {

// Boxes of one class overlapping a better one by more than this are dropped.
constexpr double kNmsIou = 0.45;

// Output rows (anchor points) of a model with this input size: the grids of strides 8, 16
// and 32, each row-major. A row holds dx, dy, log w, log h, objectness, class scores.
INFERKIT_API int yoloxRowCount(int inputWidth, int inputHeight);

// An 80-class (COCO) model reports only persons; a two-class model reports person and cut.
INFERKIT_API bool isReportedClass(int classId, int classCount);

struct TYoloxOutput {
    const float* data = nullptr;
    int rows = 0;    // must be yoloxRowCount(inputWidth, inputHeight)
    int columns = 0; // 5 + number of classes
    int inputWidth = 0;
    int inputHeight = 0;
};

// Anchors whose best class is reported and whose score (objectness x class score) reaches
// threshold, boxes divided by ratio (input pixels per frame pixel). Not merged, in row order.
INFERKIT_API std::vector<TDetectRes> decodeYolox(const TYoloxOutput& out, double ratio, double threshold);

INFERKIT_API double boxIoU(const TDetectRes& a, const TDetectRes& b);

// Greedy per-class non-maximum suppression; the result is ordered best score first.
INFERKIT_API std::vector<TDetectRes> suppressOverlaps(std::vector<TDetectRes> detections, double iou);

} // namespace inferkit
