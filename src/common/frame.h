#pragma once
// Frames on a host connection: one letter, a five-digit decimal length, the
// payload (as the client writes them), and the reassembly of the host's.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fm {

inline constexpr size_t kFrameHeaderSize = 6;

// Size of every host frame that is not a key answer: letter, five bytes,
// 1040 encrypted bytes.
inline constexpr size_t kHostFrameSize = 1046;

// One frame as the client writes it (letter + the length as five digits +
// payload), formed in place and reused for every frame a connection sends:
// the payload is written straight into Payload(), then Seal() puts the header
// in front of it and gives the whole frame, to be handed on as it stands.
class FrameBuffer {
public:
    static constexpr size_t kMaxPayload = kHostFrameSize - kFrameHeaderSize;

    char *Payload() { return bytes_ + kFrameHeaderSize; }
    // The frame of the first `size` payload bytes (at most kMaxPayload);
    // `lengthField` overrides the written length (the key frame always says
    // 00128). Valid until the buffer is written again.
    std::string_view Seal(char letter, size_t size, int lengthField = -1);

private:
    char bytes_[kHostFrameSize];
};

// Reassembles the host's frames from a byte stream: TCP may split one frame
// over several reads or deliver several in one. Bytes 1-5 of a host frame
// are never read, so they cannot give its length; the frame's form does:
// an "S" frame whose bytes 6-7 are "OK" ends after them, one whose bytes
// 6-8 are "ERR" ends after them, and every other frame is kHostFrameSize
// bytes. A frame that could still become a key answer waits for the bytes
// that decide it.
class FrameAssembler {
public:
    // A frame seen in the assembler's buffer: its payload stays valid until
    // the next feed() or clear().
    struct FrameView {
        char letter;
        std::string_view payload; // the bytes from offset 6 on
    };
    // A frame of its own, to be kept.
    struct Frame {
        char letter;
        std::string payload; // the bytes from offset 6 on
    };

    void feed(std::string_view bytes);
    // The next whole frame, or nothing while it is incomplete. nextView()
    // copies nothing; next() copies the frame out.
    std::optional<FrameView> nextView();
    std::optional<Frame> next();
    size_t pending() const { return buffer_.size() - head_; }
    void clear()
    {
        buffer_.clear();
        head_ = 0;
    }

private:
    // The bytes received; those before head_ belong to frames already taken.
    std::string buffer_;
    size_t head_ = 0;
};

} // namespace fm
