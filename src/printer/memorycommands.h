#pragma once

namespace vorel {

struct Session;

// The three buttons that delete user fonts, user logos or the whole user memory.
class MemoryCommands {
public:
    explicit MemoryCommands(Session& session) : s(session) {}

    void deleteUserFonts();
    void deleteUserLogos();
    void clearMemory();

private:
    Session& s;
};

} // namespace vorel
