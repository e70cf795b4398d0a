#pragma once

#include <Qt>

namespace vorel {

struct Session;

// The command console of the Communication tab: FGL text with # comments, sent once or
// repeated with the printer's repeat command.
class Console {
public:
    explicit Console(Session& session) : s(session) {}

    void send();      // the Send button
    void multiSend(); // the Multisending button
    // A key went down in the editor (the key still reaches the editor afterwards).
    void keyDown(int key, Qt::KeyboardModifiers modifiers);

private:
    Session& s;
};

} // namespace vorel
