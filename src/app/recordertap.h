#pragma once

#include "link/wiretap.h"
#include "monitor/linerecorder.h"

namespace vorel {

// Hands what the serial port shows its tap to the line monitor's record.
class RecorderTap : public WireTap {
public:
    explicit RecorderTap(LineRecorder& recorder) : m_recorder(recorder) {}

    void sent(QByteArrayView bytes, int commPort, int baud) override
    {
        m_recorder.recordSent(bytes, commPort, baud);
    }
    void received(QByteArrayView bytes, int commPort, int baud) override
    {
        m_recorder.recordReceived(bytes, commPort, baud);
    }
    void closed(int commPort) override { m_recorder.recordClosed(commPort); }

private:
    LineRecorder& m_recorder;
};

} // namespace vorel
