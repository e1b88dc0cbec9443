// The register map made from a copy of the block, and the block writer that counts the
// heartbeat and keeps the decision times that copy is taken with.
#include "modbus/TModbusMap.h"

#include <QtTest>

#include <cstring>

using Clock = TStatusSnapshot::Clock;
using Registers = std::array<std::uint16_t, kModbusRegisterCount>;

namespace {
// Builds a block copy by hand. The default ages differ per camera, so a value landing in the wrong
// age register shows up in the comparison.
TStatusSnapshot snapshot(int inUse, std::array<bool, 4> running, std::array<bool, 4> person,
                         std::array<int, 4> agesMs = {10, 20, 30, 40}) {
    TStatusSnapshot s;
    s.takenAt = Clock::now();
    s.camerasInUse = inUse;
    s.running = running;
    s.person = person;
    // Counted back from takenAt rather than from a second clock reading, so a row can expect exact
    // milliseconds.
    for (int i = 0; i < 4; ++i)
        s.decidedAt[i] = s.takenAt - std::chrono::milliseconds(agesMs[i]);
    s.heartbeat = 4242;
    return s;
}
} // namespace

// QFETCH and addColumn need both types registered. The alias also keeps the comma of std::array's
// template arguments out of the macro call.
Q_DECLARE_METATYPE(TStatusSnapshot)
Q_DECLARE_METATYPE(Registers)

class TestModbusMap : public QObject {
    Q_OBJECT
private slots:
    void mapOfTheBlock_data();
    void mapOfTheBlock();
    void writerCountsEveryWriteAndKeepsDecisionTimes();
};

// Expected registers in order: person 0-3, running 4-7, age in ms 8-11, heartbeat 12, cameras in
// use 13, clear 14, and 15, which reads 1 in every row.
void TestModbusMap::mapOfTheBlock_data() {
    QTest::addColumn<TStatusSnapshot>("block");
    QTest::addColumn<Registers>("registers");
    const bool T = true, F = false;
    // All four run here, yet 4-11 read 0 because the count in use masks them.
    QTest::newRow("no camera in use: nothing is clear")
        << snapshot(0, {T, T, T, T}, {F, F, F, F})
        << Registers{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4242, 0, 0, 1};
    QTest::newRow("two running without a person: clear")
        << snapshot(2, {T, T, F, F}, {F, F, F, F})
        << Registers{0, 0, 0, 0, 1, 1, 0, 0, 10, 20, 0, 0, 4242, 2, 1, 1};
    QTest::newRow("a person on camera 2") << snapshot(2, {T, T, F, F}, {F, T, F, F})
                                          << Registers{0, 1, 0, 0, 1, 1, 0, 0, 10, 20, 0, 0, 4242, 2, 0, 1};
    // Camera 3's age is 30 ms, but register 10 reads 65535 since it is in use and not running;
    // that also holds clear at 0.
    QTest::newRow("camera 3 not running")
        << snapshot(3, {T, T, F, F}, {F, F, F, F})
        << Registers{0, 0, 0, 0, 1, 1, 0, 0, 10, 20, 65535, 0, 4242, 3, 0, 1};
    QTest::newRow("cameras not in use read 0 and do not count")
        << snapshot(1, {T, T, T, T}, {F, T, T, T})
        << Registers{0, 0, 0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 4242, 1, 1, 1};
    // 65534 is the largest age passed through; 65535 ms and an hour both read 65535, the same
    // value as a camera not running.
    QTest::newRow("ages saturate") << snapshot(4, {T, T, T, T}, {F, F, F, F}, {0, 65534, 65535, 3600000})
                                   << Registers{0, 0,     0,     0,     1,    1, 1, 1,
                                                0, 65534, 65535, 65535, 4242, 4, 1, 1};
}

// Bits 0-8 are registers 0-7 and the clear register 14.
void TestModbusMap::mapOfTheBlock() {
    QFETCH(TStatusSnapshot, block);
    QFETCH(Registers, registers);
    const TModbusMap map = modbusMap(block);
    QCOMPARE(map.registers, registers);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(int(map.bits[i]), int(registers[i]));
    QCOMPARE(int(map.bits[8]), int(registers[14]));
}

// Every write of a camera's bytes counts once, wrapping at 65536; a write to no block or to no
// camera counts nothing; the copy holds the block's bytes and when each answer was written.
void TestModbusMap::writerCountsEveryWriteAndKeepsDecisionTimes() {
    TStatusWriter writer;
    unsigned char block[ZKV_STATUS_SIZE] = {};
    // Valid camera numbers are 0 to 3, so 4 and -1 are the nearest ones outside.
    writer.writeState(nullptr, 0, true, "t");
    writer.writeState(block, 4, true, "t");
    writer.writeRunning(block, -1, true);
    QCOMPARE(int(writer.snapshot(block).heartbeat), 0);
    const Clock::time_point before = Clock::now();
    // 65535 writes reach every camera and leave the counter one short of wrapping.
    for (int i = 0; i < 65535; ++i)
        writer.writeState(block, i % 4, false, "2026-01-01 00:00:00.000");
    writer.writeRunning(block, 1, true);
    writer.writeState(block, 1, true, "2026-01-01 00:00:01.000");
    writer.writeRunning(block, 2, true);
    writer.clearRunning(block); // a start, not a camera's write
    writer.writeRunning(block, 3, true);
    writer.setCamerasInUse(7);
    const TStatusSnapshot s = writer.snapshot(block);
    // 65535 + 4 counted writes = 65539, which is 3 modulo 65536; clearRunning and setCamerasInUse
    // add nothing.
    QCOMPARE(int(s.heartbeat), 3);
    // 7 is capped to the four cameras the block holds.
    QCOMPARE(s.camerasInUse, 4);
    QCOMPARE(s.person, (std::array<bool, 4>{false, true, false, false}));
    QCOMPARE(s.running, (std::array<bool, 4>{false, false, false, true}));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(block) + ZKV_STATUS_TIME_OFFSET + ZKV_STATUS_TIME_SLOT),
             QByteArray("2026-01-01 00:00:01.000"));
    for (const Clock::time_point at : s.decidedAt)
        QVERIFY(at >= before && at <= s.takenAt);
    // Camera 1 was written again after the loop, camera 0 was not.
    QVERIFY(s.decidedAt[1] > s.decidedAt[0]);
    // Camera 1's person byte was 1 until this call.
    writer.writeRunning(block, 1, false);
    QCOMPARE(int(block[1]), 0); // running falls, then person
}

QTEST_GUILESS_MAIN(TestModbusMap)
#include "tst_ModbusMap.moc"
