// A caller's line in UTF-8 for a door that speaks CP437: what the door
// sends leaves as UTF-8 (0xFF as U+00A0; bytes below 0x80 as they are, so
// line ends and escape sequences keep working), and what the caller types
// comes in as CP437 bytes, one a character; a character CP437 has no byte
// for is dropped. It stands over the line it translates for, and the kit
// paces the door's bytes before they are translated, so the caller gets
// the same characters a second whatever they take on the wire.
#pragma once

#include <memory>
#include <string>

#include "platform/line/line.h"
#include "platform/machine/cp437.h"

namespace platform {

class Utf8Line final : public Line {
 public:
  explicit Utf8Line(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}
  int read_fd() const override { return inner_->read_fd(); }
  int write_fd() const override { return inner_->write_fd(); }
  bool read(std::string& data, std::size_t max) override;
  // Takes all `n` door bytes, or none while what it translated before has
  // not all been taken by the line.
  long write(const std::uint8_t* bytes, std::size_t n) override;
  bool modem(int& status) override { return inner_->modem(status); }
  bool paced() const override { return inner_->paced(); }
  bool held_back() override { return !wire_.empty() || inner_->held_back(); }
  std::size_t device_queue() override { return wire_.size() + inner_->device_queue(); }
  bool has_device_queue() const override { return inner_->has_device_queue(); }
  void flush_input() override;
  void flush_output() override;
  void close(bool drop) override;

 private:
  bool flush_wire();  // false when the line has gone

  std::unique_ptr<Line> inner_;
  std::string wire_;  // translated bytes the line has not taken yet
  Utf8Reader typed_;
};

}  // namespace platform
