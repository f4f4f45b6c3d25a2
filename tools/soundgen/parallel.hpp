// Independent jobs side by side: f(i) for every i below count, on at most `threads` threads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

template <class F>
void inParallel(std::size_t count, unsigned threads, F f) {
    std::size_t next = 0;
    std::mutex m;
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::min(threads, std::max(1u, std::thread::hardware_concurrency())); ++w)
        workers.emplace_back([&] {
            for (;;) {
                std::size_t i;
                {
                    std::lock_guard lock(m);
                    if (next == count) return;
                    i = next++;
                }
                f(i);
            }
        });
    for (auto& t : workers) t.join();
}
