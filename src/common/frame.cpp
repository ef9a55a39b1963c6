#include "common/frame.h"

#include <algorithm>

namespace fm {

namespace {

// The header, the letter and the length (not negative) as five digits, into
// the first kFrameHeaderSize bytes at `out`.
void PutFrameHeader(char *out, char letter, int length)
{
    out[0] = letter;
    unsigned n = unsigned(length) % 100000u;
    for (size_t i = kFrameHeaderSize - 1; i >= 1; --i) {
        out[i] = char('0' + n % 10);
        n /= 10;
    }
}

// How far the bytes from offset 6 on match a key answer: the answer's length
// when they hold it whole, 0 when they cannot become it, -1 while too few
// bytes have arrived to tell.
int KeyAnswerMatch(std::string_view rest, std::string_view answer)
{
    const size_t n = std::min(rest.size(), answer.size());
    if (rest.substr(0, n) != answer.substr(0, n)) return 0;
    return n == answer.size() ? int(n) : -1;
}

} // namespace

std::string_view FrameBuffer::Seal(char letter, size_t size, int lengthField)
{
    size = std::min(size, kMaxPayload);
    PutFrameHeader(bytes_, letter, lengthField >= 0 ? lengthField : static_cast<int>(size));
    return {bytes_, kFrameHeaderSize + size};
}

void FrameAssembler::feed(std::string_view bytes)
{
    // The frames taken go before new bytes come: the buffer then holds at
    // most one incomplete frame and what arrives, and one read that brings
    // whole frames moves nothing.
    if (head_ > 0) {
        buffer_.erase(0, head_);
        head_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<FrameAssembler::FrameView> FrameAssembler::nextView()
{
    const std::string_view rest = std::string_view(buffer_).substr(head_);
    if (rest.empty()) return std::nullopt;
    size_t size = kHostFrameSize;
    if (rest[0] == 'S') {
        if (rest.size() <= kFrameHeaderSize) return std::nullopt;
        const std::string_view after = rest.substr(kFrameHeaderSize);
        for (std::string_view answer : {std::string_view("OK"), std::string_view("ERR")}) {
            const int m = KeyAnswerMatch(after, answer);
            if (m < 0) return std::nullopt;
            if (m > 0) {
                size = kFrameHeaderSize + size_t(m);
                break;
            }
        }
    }
    if (rest.size() < size) return std::nullopt;
    head_ += size;
    return FrameView{rest[0], rest.substr(kFrameHeaderSize, size - kFrameHeaderSize)};
}

std::optional<FrameAssembler::Frame> FrameAssembler::next()
{
    const std::optional<FrameView> v = nextView();
    if (!v) return std::nullopt;
    return Frame{v->letter, std::string(v->payload)};
}

} // namespace fm
