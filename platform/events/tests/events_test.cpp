#include "platform/events/events.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform::events;
using namespace std::chrono_literals;

namespace {

class Events : public ::testing::Test {
protected:
    void SetUp() override {
        ns = "test" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name();
        setenv("RAVELIN_EVENT_NAMESPACE", ns.c_str(), 1);
    }
    std::string shmPath(const std::string& name) {
        return "/dev/shm/ravelin-ev." + std::to_string(geteuid()) + "." + ns + "." + name;
    }
    // Runs `body` in a child process and returns its exit code.
    template <class F>
    int inChild(F body) {
        const pid_t pid = fork();
        if (pid == 0) _exit(body());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string ns;
};

TEST_F(Events, AnotherProcessFindsAndSetsTheEvent) {
    Event e;
    bool existed = true;
    ASSERT_EQ(createEvent("KARVOSTOP", false, e, &existed), 0);
    EXPECT_FALSE(existed);
    EXPECT_EQ(e.wait(20ms), WAIT_TIMEOUT);
    EXPECT_EQ(inChild([] {
                  Event o;
                  if (openEvent("KARVOSTOP", o) != 0) return 1;
                  return o.set() == 0 ? 0 : 2;
              }),
              0);
    EXPECT_EQ(e.wait(), WAIT_OBJECT_0);
    EXPECT_EQ(e.wait(0ms), WAIT_OBJECT_0);  // manual reset: stays set
    EXPECT_EQ(e.reset(), 0);
    EXPECT_EQ(e.wait(0ms), WAIT_TIMEOUT);
}

TEST_F(Events, WaiterInOtherProcessWakesOnSet) {
    Event e;
    ASSERT_EQ(createEvent("E", false, e), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        Event o;
        if (openEvent("E", o) != 0) _exit(1);
        _exit(o.wait(5000ms) == WAIT_OBJECT_0 ? 0 : 2);
    }
    usleep(100000);
    e.set();
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Events, CreateOfExistingEventOpensItAndKeepsItsState) {
    Event a, b;
    ASSERT_EQ(createEvent("E", true, a), 0);
    bool existed = false;
    ASSERT_EQ(createEvent("E", false, b, &existed), 0);
    EXPECT_TRUE(existed);
    EXPECT_EQ(b.wait(0ms), WAIT_OBJECT_0);
}

TEST_F(Events, LastCloseRemovesTheEventAndAnEventOfADeadProcessIsGone) {
    Event o;
    EXPECT_EQ(openEvent("E", o), 2);
    {
        Event a, b;
        ASSERT_EQ(createEvent("E", false, a), 0);
        ASSERT_EQ(openEvent("E", b), 0);
        a.close();
        EXPECT_EQ(openEvent("E", o), 0);
        o.close();
    }
    EXPECT_EQ(openEvent("E", o), 2);
    EXPECT_EQ(inChild([] {
                  Event e;
                  createEvent("E", false, e);
                  _exit(0);  // no close
                  return 0;
              }),
              0);
    EXPECT_EQ(openEvent("E", o), 2);
}

TEST_F(Events, OwnerOnlyAndForeignObjectsRefused) {
    Event a;
    ASSERT_EQ(createEvent("Mine", false, a), 0);
    struct stat st {};
    ASSERT_EQ(stat(shmPath("Mine").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // An object open to everybody, as another account might plant it.
    const std::string obj = "/ravelin-ev." + std::to_string(geteuid()) + "." + ns + ".Open";
    const int fd = shm_open(obj.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0666);
    Event e;
    EXPECT_EQ(openEvent("Open", e), 5);
    EXPECT_EQ(createEvent("Open", false, e), 5);
    close(fd);
    shm_unlink(obj.c_str());
}

}  // namespace
