// The network thread filling the ring while the worker takes transforms out.
#include <atomic>
#include <thread>

#include "net_fixture.h"

// Every value is its position in the stream, so a transform read early
// (before all its values were stored) or overwritten shows at once.
TEST_F(StreamTest, ReaderSeesOnlyWholeTransformsWhileTheWriterRuns) {
    open_stream(true, 10, 1);  // eight slots of 2048
    const int32_t v = ring.transform_values;
    const int32_t transforms = 3000;
    std::atomic<bool> writer_done{false};

    std::thread writer([&] {
        uint16_t block = 0;
        for (int32_t stream = 0; stream < transforms * v; stream += 348)
            feed(block++, stream % v, stream);
        writer_done.store(true, std::memory_order_release);
    });

    int32_t read = 0, last = -1, taken = 0, torn = 0, out_of_order = 0;
    for (;;) {
        bool done = writer_done.load(std::memory_order_acquire);
        int32_t write = ring.fft2_write_position.load(std::memory_order_acquire);
        while (read != write) {
            const float* t = static_cast<const float*>(transform_at(read));
            int32_t first = static_cast<int32_t>(t[0]);
            if (first % v != 0) torn++;
            for (int32_t j = 1; j < v; j++)
                if (t[j] != static_cast<float>(first + j)) { torn++; break; }
            if (first / v <= last) out_of_order++;
            last = first / v;
            taken++;
            read = (read + v) & ring.fft2_ring_mask;
            ring.fft2_read_position.store(read, std::memory_order_release);
        }
        if (done && read == ring.fft2_write_position.load(std::memory_order_acquire)) break;
        std::this_thread::yield();
    }
    writer.join();

    EXPECT_EQ(torn, 0);
    EXPECT_EQ(out_of_order, 0);
    // Each complete transform was either taken or dropped on a full ring.
    int32_t completed = (((transforms * v + 347) / 348) * 348) / v;
    EXPECT_EQ(taken + ring.overruns.load(), completed);
    EXPECT_EQ(errors(), 0);
}
