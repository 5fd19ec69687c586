// Running a few independent jobs at once.
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// Runs job(0) .. job(n - 1), each on a thread of its own when there are more
// than one and threads can be had, else one after the other on this thread;
// returns when all are done, rethrowing the first exception a job threw.
template <typename Job>
void run_jobs(unsigned n, Job&& job) {
  std::vector<std::exception_ptr> errors(n);
  auto guarded = [&](unsigned i) {
    try {
      job(i);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < n; ++i) {
    if (n > 1) {
      try {
        threads.emplace_back(guarded, i);
        continue;
      } catch (const std::system_error&) {
      }
    }
    guarded(i);
  }
  for (auto& t : threads) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

// How many jobs to split work over: the processors there are, at most `most`.
inline unsigned job_count(unsigned most) {
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : hw < most ? hw : most;
}

}  // namespace platform
