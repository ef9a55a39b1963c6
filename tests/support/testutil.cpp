/*
 * Puts message boxes and modal dialogs under test control by installing handlers that answer them
 * from queues after a short nested event loop. It also points the registry at a private hive
 * through an environment variable, and waits either for a condition or for a call on a worker
 * thread. Each scripted object installs its handler in its constructor and clears it in its
 * destructor, so the scripting lasts exactly as long as the object. OpenCount tracks how deeply
 * boxes or dialogs are nested at once.
 */
#include "support/testutil.h"

#include "common/modal.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <QThread>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace fmtest {

ScopedHive::ScopedHive()
{
    path_ = dir_.file("hklm.reg");
    // The earlier value is kept so the destructor can put it back, or unset the variable when
    // there was none.
    if (const char *old = std::getenv("FENNIMARCH_HIVE")) {
        saved_ = old;
        hadSaved_ = true;
    }
    setenv("FENNIMARCH_HIVE", path_.c_str(), 1);
}

ScopedHive::~ScopedHive()
{
    if (hadSaved_)
        setenv("FENNIMARCH_HIVE", saved_.c_str(), 1);
    else
        unsetenv("FENNIMARCH_HIVE");
}

namespace {

// Counts a box or dialog while it is open.
class OpenCount {
public:
    // The constructor raises the open count and keeps the peak: a box shown from inside another
    // box's nested loop gives open 2 and most 2, and most stays 2 after both have closed.
    OpenCount(int &open, int &most) : open_(open) { most = std::max(most, ++open_); }
    ~OpenCount() { --open_; }

private:
    int &open_;
};

} // namespace

void RunModalMoment(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

ScriptedBoxes::ScriptedBoxes()
{
    fm::SetMessageBoxHandler([this](const fm::ShownBox &box) {
        OpenCount counting(open_, mostOpen_);
        shown_.push_back(box);
        if (onShow_) onShow_(box);
        // Timers and socket events run here while the box counts as open, so the code under test
        // may react, or show a further box, before this one is answered.
        RunModalMoment();
        if (!answers_.empty()) {
            int a = answers_.front();
            answers_.pop_front();
            return a;
        }
        return (box.buttons == fm::MsgButtons::YesNo || box.buttons == fm::MsgButtons::YesNoCancel)
                   ? int(fm::mrYes)
                   : int(fm::mrOk);
    });
}

ScriptedBoxes::~ScriptedBoxes() { fm::SetMessageBoxHandler(nullptr); }

std::string ScriptedBoxes::texts() const
{
    std::string out;
    for (const auto &b : shown_) {
        if (!out.empty()) out += " | ";
        out += b.caption.toStdString() + ": " + b.text.toStdString();
    }
    return out;
}

bool ScriptedBoxes::anyWithText(const QString &text) const
{
    for (const auto &b : shown_)
        if (b.text == text) return true;
    return false;
}

ScriptedModals::ScriptedModals()
{
    fm::SetModalRunner([this](QDialog &dlg) {
        OpenCount counting(open_, mostOpen_);
        ++shown_;
        RunModalMoment();
        // A dialog with no queued step fails the test but still answers Cancel, so the code under
        // test can carry on.
        if (steps_.empty()) {
            ADD_FAILURE() << "unexpected modal dialog: " << dlg.windowTitle().toStdString();
            return int(fm::mrCancel);
        }
        Step s = std::move(steps_.front());
        steps_.pop_front();
        return s(dlg);
    });
}

ScriptedModals::~ScriptedModals() { fm::SetModalRunner(nullptr); }

bool WaitFor(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        // Events are handled for at most 20 ms per round, then the thread sleeps 1 ms so that the
        // loop does not spin on a predicate that another thread changes.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

bool ReturnsWithin(int ms, const std::string &fifo, const std::function<void()> &f)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        try {
            f();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    // The result is taken at the deadline, before any release, so a call that only returns after
    // being released still counts as late.
    const bool inTime = finished.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
    // A worker still running may be stuck opening the FIFO for reading; opening it for writing and
    // closing it again releases it. This is repeated every 50 ms until f ends, and with O_NONBLOCK
    // the open simply fails while no reader waits, so the join below cannot hang.
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    worker.join();
    finished.get(); // what `f` threw, if anything
    return inTime;
}

} // namespace fmtest
