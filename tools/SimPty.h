// The simulator's pseudo-terminal, the watch on its device, and the link
// that names the device where the program looks for its port.
//
// The program opens the device (the slave end) as its serial port; the
// simulator writes and reads the master end. The simulator also keeps a slave
// descriptor of its own for the whole run: the pseudo-terminal and its raw
// settings then survive every closing by the program, and the simulator can
// empty what the program left unread. A pseudo-terminal, unlike a serial
// port, would otherwise hand that to its next opener.
//
// Because of that descriptor the master never shows a hang-up, so the
// program's openings and closings are watched on the device (inotify). They
// queue up in order, so a closing followed at once by the next try's opening
// is never missed, and an opening is always queued before the opener can
// write: bytes read from the master while no opening waits in the queue were
// written before the last closing. Every process's openings count, so the
// simulator counts them: only the last closing is a hang-up, as on a serial
// port, and a second opener that is let in and leaves cuts no call.
#pragma once

#include <string>
#include <vector>

namespace zelsim {

class Pty {
public:
    // Opens the pair, raw, the master non-blocking. Throws std::runtime_error.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int MasterFd() const { return master_; }
    const std::string& DevicePath() const { return device_; }

    // Raw mode for the slave end again, whatever the last opener set.
    void MakeRaw();
    // Ends the exclusive mode an opener left, as a serial port's driver does
    // at the last closing; a pseudo-terminal would keep it for the next opener.
    void ClearExclusive();
    // The line's speed as the last opener set it, in bit/s (0: not a standard rate).
    int Speed() const;
    // Drops what was sent to the program and not read by it; what the
    // program wrote stays.
    void DiscardUnread();

private:
    int master_ = -1;
    int slave_ = -1;  // our own, held open for the run
    std::string device_;
};

// The openings and closings of the device, in order. Make it after the Pty,
// so the simulator's own slave descriptor is not among them.
class PortWatch {
public:
    // Throws std::runtime_error.
    explicit PortWatch(const std::string& device);
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    int Fd() const { return fd_; }  // readable when something happened
    // What happened since the last call: +1 an opening, -1 a closing, 0 when
    // events were lost (too many at once). Openings that fail are not seen.
    std::vector<int> Changes();

private:
    int fd_ = -1;
};

// A symbolic link to the device where the program looks for its port. Parent
// folders are made; a symbolic link already there is replaced and put back on
// destruction, anything else there is an error. Throws std::runtime_error.
class DeviceLink {
public:
    DeviceLink(std::string path, const std::string& target);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

private:
    std::string path_;
    std::string target_;
    std::string previous_;  // the link's earlier target, empty when there was none
};

}  // namespace zelsim
