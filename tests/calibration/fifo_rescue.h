#pragma once
// For tests that hand a FIFO to code that must not block on it: should the code block after
// all, a writer opens and closes the FIFO after a while, so the blocked open returns, the test
// fails on its own checks and the run goes on instead of hanging.

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

class FifoRescue {
public:
    explicit FifoRescue(std::string path, std::chrono::seconds after = std::chrono::seconds(10))
        : m_path(std::move(path)), m_thread([this, after] {
              std::unique_lock lock(m_mutex);
              if (m_changed.wait_for(lock, after, [this] { return m_done; }))
                  return;
              m_rescued = true;
              int fd = open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0)
                  close(fd);
          }) {}
    ~FifoRescue() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // True when the code under test blocked and had to be freed.
    bool Rescued() {
        std::lock_guard lock(m_mutex);
        return m_rescued;
    }

private:
    std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_rescued = false;
    std::thread m_thread;
};
