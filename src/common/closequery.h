#pragma once
// A child window that may refuse to close. The main window asks every child
// before it closes; a child that refuses tells the user itself.

namespace fm {

class TCloseQuery {
public:
    virtual ~TCloseQuery() = default;
    // True when the window may close now.
    virtual bool FormCloseQuery() = 0;
};

} // namespace fm
