// Frames kept in the decoder's format and converted to BGR when taken: padded and packed
// planes of every kept format against OpenCV's own conversion, a real decoded frame of a clip, and one
// conversion shared by all readers of a frame.
#include <TFrameStore.h>

#include "TestSupport.h"

#include <gst/app/gstappsink.h>
#include <opencv2/imgproc.hpp>

#include <QtTest>

#include <future>
#include <thread>
#include <vector>

namespace {
// A buffer of the given format and size filled with noise; padded, its rows and planes are
// longer than the picture.
GstBuffer* paddedBuffer(GstVideoFormat format, int width, int height, GstVideoInfo& info,
                        bool padded = true) {
    gst_video_info_set_format(&info, format, guint(width), guint(height));
    // Aligning rewrites the strides, plane offsets and size in info, so it has to come before the
    // allocation, which uses info.size. With 13 pixels of padding a 64 pixel wide luma row takes
    // at least 77 bytes. The caller maps the buffer with the same info and owns the returned
    // reference.
    if (padded) {
        GstVideoAlignment align;
        gst_video_alignment_reset(&align);
        align.padding_right = 13;
        align.padding_bottom = 3;
        gst_video_info_align(&info, &align);
    }
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, info.size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // The matrix wraps the mapped memory, so the noise lands in the padding too, and a conversion
    // that reads padding as picture shows up as a difference. The upper bound 256 is exclusive.
    cv::Mat noise(1, int(map.size), CV_8UC1, map.data);
    cv::randu(noise, 0, 256);
    gst_buffer_unmap(buffer, &map);
    return buffer;
}

// The picture packed as OpenCV takes it: every plane's visible rows, one after the other.
cv::Mat packedPlanes(const GstVideoFrame& frame) {
    std::vector<unsigned char> packed;
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&frame); ++p) {
        const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p);
        // The plane number serves as component number as well. In NV12 at 64 x 48, plane 1 has 32
        // samples a row, 2 bytes apart, so 64 bytes in each of 24 rows.
        const int bytes = GST_VIDEO_FRAME_COMP_WIDTH(&frame, p) * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, p);
        const cv::Mat plane(rows, bytes, CV_8UC1, GST_VIDEO_FRAME_PLANE_DATA(&frame, p),
                            size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p)));
        for (int r = 0; r < rows; ++r)
            packed.insert(packed.end(), plane.ptr(r), plane.ptr(r) + bytes);
    }
    // The pixels are copied because the vector dies on return. The single row lets the caller
    // reshape it to the layout its format needs.
    return cv::Mat(packed, true).reshape(1, 1);
}

cv::Mat openCvConversion(const GstVideoFrame& frame) {
    const int h = GST_VIDEO_FRAME_HEIGHT(&frame);
    const cv::Mat packed = packedPlanes(frame);
    cv::Mat bgr;
    switch (GST_VIDEO_FRAME_FORMAT(&frame)) {
    case GST_VIDEO_FORMAT_BGR:
        return packed.reshape(3, h).clone();
    case GST_VIDEO_FORMAT_I420:
        // OpenCV takes 4:2:0 pictures as one channel with the chroma rows below the luma: a height
        // of 48 gives 72 rows. The height must be even for this to hold.
        cv::cvtColor(packed.reshape(1, h * 3 / 2), bgr, cv::COLOR_YUV2BGR_I420);
        return bgr;
    case GST_VIDEO_FORMAT_YV12:
        cv::cvtColor(packed.reshape(1, h * 3 / 2), bgr, cv::COLOR_YUV2BGR_YV12);
        return bgr;
    case GST_VIDEO_FORMAT_NV12:
        cv::cvtColor(packed.reshape(1, h * 3 / 2), bgr, cv::COLOR_YUV2BGR_NV12);
        return bgr;
    // Whatever is not listed above is treated as NV21, so a new kept format needs its own case
    // here.
    default:
        cv::cvtColor(packed.reshape(1, h * 3 / 2), bgr, cv::COLOR_YUV2BGR_NV21);
        return bgr;
    }
}

double largestDifference(const cv::Mat& a, const cv::Mat& b) {
    // Matrices that cannot be compared give a value far above 255, the largest difference between
    // bytes, so every caller's check fails.
    if (a.size() != b.size() || a.type() != b.type()) return 1e9;
    double largest = 0;
    cv::minMaxLoc(cv::abs(a - b), nullptr, &largest);
    cv::minMaxLoc(cv::abs(b - a), nullptr, &largest);
    return largest;
}

// One decoded frame of the clip, as the decoder makes it.
GstSample* firstDecodedSample(const QString& clip) {
    // No converter or caps filter stands between decoder and sink, so the sample keeps the
    // decoder's own format. With sync=false the sink does not hold the picture back for the clock.
    const QString line = QString("filesrc location=\"%1\" ! qtdemux ! h264parse ! avdec_h264 ! "
                                 "appsink name=out sync=false")
                             .arg(clip);
    GstElement* pipeline = gst_parse_launch(line.toUtf8().constData(), nullptr);
    if (!pipeline) return nullptr;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Null when no picture comes within 10 seconds. The sample keeps its own reference to the
    // buffer, so it outlives the pipeline, which must reach the NULL state before its last
    // reference goes.
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return sample;
}
// A sample of noise, as a decoder would hand it over.
std::shared_ptr<const TFrame> noiseFrame(long long arrivalNs) {
    GstVideoInfo info;
    GstBuffer* buffer = paddedBuffer(GST_VIDEO_FORMAT_I420, 32, 16, info);
    GstCaps* caps = gst_video_info_to_caps(&info);
    GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    // The sample holds its own references to caps and buffer, so the local ones are dropped here
    // to avoid a leak.
    gst_caps_unref(caps);
    gst_buffer_unref(buffer);
    auto frame = TFrame::fromSample(sample, arrivalNs);
    gst_sample_unref(sample);
    return frame;
}
} // namespace

class TestFrameConversion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { gst_init(nullptr, nullptr); }
    void paddedPlanesMatchOpenCv_data();
    void paddedPlanesMatchOpenCv();
    void decodedFrameMatchesOpenCv();
    void readersShareOneConversion();
    void lentFrameIsNeverOverwritten();
};

void TestFrameConversion::paddedPlanesMatchOpenCv_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("padded");
    QTest::newRow("I420") << int(GST_VIDEO_FORMAT_I420) << true;
    QTest::newRow("YV12") << int(GST_VIDEO_FORMAT_YV12) << true;
    QTest::newRow("NV12") << int(GST_VIDEO_FORMAT_NV12) << true;
    QTest::newRow("NV21") << int(GST_VIDEO_FORMAT_NV21) << true;
    QTest::newRow("BGR") << int(GST_VIDEO_FORMAT_BGR) << true;
    QTest::newRow("I420 packed") << int(GST_VIDEO_FORMAT_I420) << false;
    QTest::newRow("YV12 packed") << int(GST_VIDEO_FORMAT_YV12) << false;
}

void TestFrameConversion::paddedPlanesMatchOpenCv() {
    QFETCH(int, format);
    QFETCH(bool, padded);
    GstVideoInfo info;
    GstBuffer* buffer = paddedBuffer(GstVideoFormat(format), 64, 48, info, padded);
    GstVideoFrame frame;
    QVERIFY(gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ));
    // Proves that the row tests what its name says: padded luma rows are longer than 64 bytes, or
    // 192 for BGR, and packed ones are not.
    QCOMPARE(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) > 64 * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0), padded);
    cv::Mat converted;
    QVERIFY(convertToBgr(frame, converted));
    // The plane pointers are valid only while the frame is mapped, so the expected picture is made
    // before the unmap. The converted one is read afterwards and therefore must own its pixels.
    const cv::Mat expected = openCvConversion(frame);
    gst_video_frame_unmap(&frame);
    gst_buffer_unref(buffer);
    QCOMPARE(converted.size(), cv::Size(64, 48));
    QCOMPARE(largestDifference(converted, expected), 0.0);
}

void TestFrameConversion::decodedFrameMatchesOpenCv() {
    GstSample* sample = firstDecodedSample(zkvtest::mediaPath("people.mp4"));
    QVERIFY(sample);
    GstVideoInfo info;
    QVERIFY(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
    GstVideoFrame frame;
    QVERIFY(gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ));
    const cv::Mat expected = openCvConversion(frame);
    gst_video_frame_unmap(&frame);

    auto kept = TFrame::fromSample(sample, 1);
    // From here on the kept frame alone has to keep the decoded picture alive, as the pipeline is
    // gone too.
    gst_sample_unref(sample);
    QVERIFY(kept);
    zkv::TZKVImage image;
    QVERIFY(kept->describe(&image));
    cv::Mat lent;
    QVERIFY(zkv::ZKVImage2Mat(&image, lent));
    QCOMPARE(lent.size(), cv::Size(768, 576));
    QVERIFY2(largestDifference(lent, expected) <= 1.0, "differs from OpenCV beyond rounding");
}

void TestFrameConversion::readersShareOneConversion() {
    TFrameStore store;
    store.publish(noiseFrame(7));
    // Each thread writes only its own element, and the join comes before the comparison, so no
    // lock is needed. A failed take leaves a null, which fails the check; equal addresses mean
    // both readers got the same converted pixels.
    const unsigned char* seen[2] = {};
    std::thread other([&] {
        zkv::TZKVImage image;
        if (store.take(&image)) seen[1] = image.data;
    });
    zkv::TZKVImage image;
    QVERIFY(store.take(&image));
    seen[0] = image.data;
    other.join();
    QVERIFY(seen[0] && seen[0] == seen[1]);
    QCOMPARE(image.arrivalNs, 7LL);
    QVERIFY(!store.take(&image)); // this thread took it already
}

// One thread converts frame after frame; a frame another reader still holds keeps its pixels.
void TestFrameConversion::lentFrameIsNeverOverwritten() {
    TFrameStore store;
    store.publish(noiseFrame(1));
    zkv::TZKVImage first;
    QVERIFY(store.take(&first));
    // Cloned, because a matrix built over the record's data only points at the lent pixels and
    // would change along with them.
    const cv::Mat expected = cv::Mat(first.height, first.width, CV_8UC3,
                                     const_cast<unsigned char*>(first.data), size_t(first.stride))
                                 .clone();
    // The first promise keeps the other thread from finishing until the pixels are compared; the
    // second hands out its record once it has taken the frame.
    std::promise<void> checked;
    std::promise<zkv::TZKVImage> held;
    std::thread other([&] {
        zkv::TZKVImage image;
        store.take(&image); // the same frame, held by this thread until it takes another
        held.set_value(image);
        checked.get_future().wait();
    });
    const zkv::TZKVImage lent = held.get_future().get();
    // Taking frames 2, 3 and 4 moves this thread off frame 1, leaving the other thread as its
    // reader. Each brings fresh noise, so reusing the held pixels would show.
    for (long long arrival = 2; arrival < 5; ++arrival) {
        store.publish(noiseFrame(arrival));
        zkv::TZKVImage newer;
        QVERIFY(store.take(&newer));
    }
    const cv::Mat still(lent.height, lent.width, CV_8UC3, const_cast<unsigned char*>(lent.data),
                        size_t(lent.stride));
    const double difference = largestDifference(still, expected);
    // The difference is measured before the other thread is released. QCOMPARE waits until after
    // the join, since its early return on failure would destroy a running thread and end the
    // program.
    checked.set_value();
    other.join();
    QCOMPARE(difference, 0.0);
}

QTEST_GUILESS_MAIN(TestFrameConversion)
#include "tst_frameConversion.moc"
