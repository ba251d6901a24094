// The terminal's room on a pipe the test reads: what a way out may write of it, and an
// operation larger than the room.
#include "console/terminal_room.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

  std::size_t unread() const {
    int n = 0;
    ioctl(fds_[0], FIONREAD, &n);
    return static_cast<std::size_t>(n);
  }

  std::unique_ptr<Room> room_ = std::make_unique<Room>();
  int fds_[2] = {-1, -1};
};

std::string run_of(std::size_t size, std::size_t seed) {
  std::string bytes(size, ' ');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return bytes;
}

// Short gatherings are copied by words that overlap: every size on either side of the
// words' bounds lands whole and in order.
TEST_F(RoomTest, GatheringsOfEverySizeArriveWholeAndInOrder) {
  open_pipe(1 << 16);
  std::string expected;
  for (std::size_t size = 0; size <= 40; ++size) {
    const std::string bytes = run_of(size, size);
    add(bytes);
    expected += bytes;
  }
  room_->commit();
  ASSERT_TRUE(room_->write_committed(Room::Waiting::while_full));
  EXPECT_EQ(written(), expected);
}

// A full room makes room by writing only part of what it holds: the rest moves to the
// front with its order and its cursors, and a way out after it writes exactly the committed
// bytes the terminal did not have, never the operation in progress.
TEST_F(RoomTest, AFullRoomWaitsOnlyForPartOfIt) {
  constexpr int kPipe = 128 * 1024;  // the terminal takes half the room at once
  open_pipe(kPipe);
  const std::string committed = run_of(Room::kSize - 300, 1);
  const std::string begun = run_of(200, 2);
  const std::string more = run_of(1000, 3);
  add(committed);
  room_->commit();
  add(begun);
  ASSERT_FALSE(room_->add(more.data(), more.size()));
  // Were it to wait for everything, it would wait here for good: nobody reads the pipe.
  ASSERT_EQ(room_->make_room(more.size()), 0);
  EXPECT_FALSE(room_->all_sent());
  EXPECT_TRUE(room_->behind());
  add(more);
  const std::string first = written();
  ASSERT_GE(first.size(), static_cast<std::size_t>(kPipe));
  room_->offer_committed();
  EXPECT_FALSE(room_->torn());
  EXPECT_EQ(first + written(), committed) << "a way out wrote past the committed bytes";
  room_->commit();
  ASSERT_TRUE(room_->write_committed(Room::Waiting::never));
  EXPECT_EQ(written(), begun + more);
}

// An operation that cannot fit beside the one in progress gets every committed byte
// written first, as before: ENOSPC tells the caller to send it unfinished.
TEST_F(RoomTest, AnOperationThatCannotFitWaitsForEverything) {
  open_pipe(1 << 20);
  add(run_of(1000, 1));
  room_->commit();
  add(run_of(Room::kSize - 2000, 2));
  EXPECT_EQ(room_->make_room(5000), ENOSPC);
  EXPECT_TRUE(room_->all_sent());
  EXPECT_EQ(written(), run_of(1000, 1));
  EXPECT_FALSE(room_->add(run_of(5000, 3).data(), 5000));
}

// A terminal that reads slowly: each keep_up returns with bytes left for it, once it has
// everything committed by the keep_up before (its screen lags by one at most), and all
// arrives in order.
TEST_F(RoomTest, KeepUpLagsByOneCallAtMost) {
  open_pipe(4096);
  std::atomic<bool> reading{true};
  std::mutex lock;
  std::string got;
  std::thread reader([&] {
    char buffer[1024];
    while (reading) {
      {
        // Read and kept as one step, so that what the pipe holds and what was read add up.
        const std::lock_guard<std::mutex> held(lock);
        const ssize_t n = read(fds_[0], buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      }
      usleep(200);
    }
  });
  const auto received = [&] {
    const std::lock_guard<std::mutex> held(lock);
    return got.size() + unread();
  };
  std::string all;
  std::size_t before = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string bytes = run_of(40000, static_cast<std::size_t>(i));
    add(bytes);
    room_->commit();
    all += bytes;
    ASSERT_EQ(room_->keep_up(), 0);
    EXPECT_GE(received(), before) << "keep_up " << i << " left older bytes waiting";
    EXPECT_FALSE(room_->all_sent()) << "keep_up " << i << " waited for all of it";
    before = all.size();
  }
  ASSERT_TRUE(room_->write_committed(Room::Waiting::while_full));
  while (received() < all.size()) usleep(200);
  reading = false;
  reader.join();
  EXPECT_EQ(got + written(), all);
}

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
