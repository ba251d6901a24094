// The terminal's room on a pipe the test reads: what a way out may write of it, and an
// operation larger than the room.
#include "console/terminal_room.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

using console::terminal::Room;

class RoomTest : public ::testing::Test {
 protected:
  // The pipe holds `capacity` bytes at most; its writing end does not block.
  void open_pipe(int capacity) {
    ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0);
    ASSERT_GE(fcntl(fds_[1], F_SETPIPE_SZ, capacity), capacity);
    ASSERT_EQ(fcntl(fds_[1], F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
    sigset_t none;
    sigemptyset(&none);
    room_->attach(fds_[1], none);
  }
  void TearDown() override {
    for (const int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }
  void add(const std::string& bytes) { ASSERT_TRUE(room_->add(bytes.data(), bytes.size())); }
  std::string written() {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) all.append(buffer, n);
    return all;
  }

  std::unique_ptr<Room> room_ = std::make_unique<Room>();
  int fds_[2] = {-1, -1};
};

// What the terminal gets from a way out: the committed bytes only, never the operation in
// progress; and where the terminal takes no more, the room is torn.
TEST_F(RoomTest, AWayOutWritesOnlyCommittedBytes) {
  open_pipe(4096);
  add("\x1b[5;10H");
  room_->commit();
  add("\x1b[3");  // half a sequence, not committed
  room_->offer_committed();
  EXPECT_FALSE(room_->torn());
  EXPECT_EQ(written(), "\x1b[5;10H");

  const std::string more(8192, 'x');
  add(more);
  room_->commit();
  room_->offer_committed();
  EXPECT_TRUE(room_->torn()) << "the terminal took only part of it";
  EXPECT_EQ(written().size(), 4096u);
  room_->commit();
  EXPECT_FALSE(room_->torn()) << "a new commit ends an operation whole again";
}

// An operation larger than the room goes out unfinished, after what was committed before
// it and in its order, and the room is torn (the hand-back then starts with CAN).
TEST_F(RoomTest, AnOperationLargerThanTheRoomGoesOutTorn) {
  open_pipe(1 << 20);
  add("whole");
  room_->commit();
  add("begun ");
  const std::string big(Room::kSize + 10, 'x');
  EXPECT_FALSE(room_->add(big.data(), big.size()));
  ASSERT_TRUE(room_->write_committed(Room::Waiting::while_full));
  room_->compact();
  EXPECT_FALSE(room_->add(big.data(), big.size()));
  ASSERT_EQ(room_->send_unfinished(big.data(), big.size()), 0);
  EXPECT_TRUE(room_->torn());
  EXPECT_EQ(written(),
            "whole"
            "begun " +
                big);
}

// Once what it had gathered is out, the rest of an oversized operation that fits is kept,
// still torn until its end is committed, and written in order after.
TEST_F(RoomTest, TheRestOfAnOversizedOperationThatFitsIsKept) {
  open_pipe(1 << 20);
  add(std::string(Room::kSize - 4, 'a'));
  const std::string rest(100, 'b');
  ASSERT_FALSE(room_->add(rest.data(), rest.size()));
  ASSERT_EQ(room_->send_unfinished(rest.data(), rest.size()), 0);
  EXPECT_TRUE(room_->torn());
  EXPECT_EQ(written(), std::string(Room::kSize - 4, 'a'));
  room_->commit();
  ASSERT_TRUE(room_->write_committed(Room::Waiting::never));
  EXPECT_EQ(written(), rest);
}

}  // namespace
