/*
 * Turns the raw output rows of the model into scored boxes in frame pixels and thins out
 * duplicates. Decoding walks the rows in the same stride and cell order that the row count is
 * based on, so a row's position alone tells its grid cell. Suppression then sorts the boxes by
 * score and compares them by overlap; no state is kept between calls.
 */
#include "YoloxDecode.h"

#include <algorithm>
#include <cmath>

namespace inferkit {

namespace {

constexpr int kStrides[] = {8, 16, 32};
constexpr int kBoxColumns = 5; // dx, dy, log w, log h, objectness

// Index of the best class score of one output row.
int bestClass(const float* classScores, int classCount) {
    // On equal scores the lowest class index wins. The caller must ensure at least one class.
    return int(std::max_element(classScores, classScores + classCount) - classScores);
}

} // namespace

// For 416 x 256 this is 52 x 32 + 26 x 16 + 13 x 8 = 2184; a partial cell at an edge is not
// counted.
int yoloxRowCount(int inputWidth, int inputHeight) {
    int rows = 0;
    for (int stride : kStrides)
        rows += (inputWidth / stride) * (inputHeight / stride);
    return rows;
}

bool isReportedClass(int classId, int classCount) {
    return classCount == 2 ? (classId == 0 || classId == 1) : classId == 0;
}

std::vector<TDetectRes> decodeYolox(const TYoloxOutput& out, double ratio, double threshold) {
    std::vector<TDetectRes> found;
    const int classCount = out.columns - kBoxColumns;
    // The row check keeps the walk below inside the data, and ratio must be positive because boxes
    // are divided by it.
    if (classCount < 1 || out.rows != yoloxRowCount(out.inputWidth, out.inputHeight) || ratio <= 0)
        return found;

    const float* row = out.data;
    for (int stride : kStrides) {
        const int gridWidth = out.inputWidth / stride;
        const int gridHeight = out.inputHeight / stride;
        for (int cellY = 0; cellY < gridHeight; ++cellY) {
            for (int cellX = 0; cellX < gridWidth; ++cellX, row += out.columns) {
                // Class scores are at most 1, so a low objectness rules the row out at once.
                const double objectness = row[4];
                if (objectness < threshold) continue;
                const int classId = bestClass(row + kBoxColumns, classCount);
                // The best class is picked among all classes first, so a row that scores higher as
                // another class is dropped even if its person score would pass.
                if (!isReportedClass(classId, classCount)) continue;
                const double score = objectness * row[kBoxColumns + classId];
                if (score < threshold) continue;

                // With stride 16, cell 10 and dx 0.5 the centre is at 168; log w 0 gives a width
                // of 16. At ratio 416 / 1920 the box starts at x 738.5 and is 73.8 wide.
                const double centreX = (row[0] + cellX) * stride;
                const double centreY = (row[1] + cellY) * stride;
                const double width = std::exp(double(row[2])) * stride;
                const double height = std::exp(double(row[3])) * stride;
                TDetectRes res;
                res.score = score;
                // No pad offset is subtracted, as the picture sits in the input's top-left corner.
                res.box = {(centreX - width / 2) / ratio, (centreY - height / 2) / ratio, width / ratio,
                           height / ratio};
                res.classId = classId;
                found.push_back(res);
            }
        }
    }
    return found;
}

double boxIoU(const TDetectRes& a, const TDetectRes& b) {
    const double left = std::max(a.box.x, b.box.x);
    const double top = std::max(a.box.y, b.box.y);
    const double right = std::min(a.box.x + a.box.width, b.box.x + b.box.width);
    const double bottom = std::min(a.box.y + a.box.height, b.box.y + b.box.height);
    // Without this, two negative extents would multiply into a positive overlap.
    if (right <= left || bottom <= top) return 0;
    const double overlap = (right - left) * (bottom - top);
    const double united = a.box.width * a.box.height + b.box.width * b.box.height - overlap;
    return united > 0 ? overlap / united : 0;
}

std::vector<TDetectRes> suppressOverlaps(std::vector<TDetectRes> detections, double iou) {
    std::stable_sort(detections.begin(), detections.end(),
                     [](const TDetectRes& a, const TDetectRes& b) { return a.score > b.score; });
    std::vector<TDetectRes> kept;
    for (const TDetectRes& candidate : detections) {
        // Only kept boxes suppress others, so one that overlaps just a dropped box survives. Two
        // 10 x 10 boxes shifted by 3 have IoU 70 / 130 = 0.54, which exceeds a limit of 0.45.
        const bool covered = std::any_of(kept.begin(), kept.end(), [&](const TDetectRes& better) {
            return better.classId == candidate.classId && boxIoU(better, candidate) > iou;
        });
        if (!covered) kept.push_back(candidate);
    }
    return kept;
}

} // namespace inferkit
