// vorel-printer-sim: a simulated ticket printer on a pseudo-terminal, for trying the program
// without hardware. It prints the device to open, then everything it receives and sends, and
// takes commands on standard input (type "help").

#include "sim/fglparser.h"
#include "sim/simconstants.h"
#include "sim/simprinter.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using vorel::sim::SimPrinter;

namespace {

// Lines come from the main thread, the console thread and, through the logger, the printer's own
// thread; the lock keeps them whole.
std::mutex outputMutex;

// A line of what went over the line is cut to a screenful; a text of the simulator's own
// (help, info) is written whole.
void sayWhole(const std::string& text)
{
    std::lock_guard lock(outputMutex);
    std::cout << text << '\n';
    std::cout.flush();
}

// Also serves as the printer's logger, which is called with the printer's lock held. It must
// therefore not call the printer, which would ask for that lock again.
void say(const std::string& line)
{
    std::lock_guard lock(outputMutex);
    if (line.size() > vorel::sim::kMaxShownLineChars)
        std::cout << line.substr(0, vorel::sim::kMaxShownLineChars) << "... (" << line.size()
                  << " chars)\n";
    else
        std::cout << line << '\n';
    std::cout.flush();
}

const char* const kUsage =
    "usage: vorel-printer-sim [--baud N] [--link PATH] [--paced] [--help]\n"
    "  --baud N     the line speed the printer works at (default 115200)\n"
    "  --link PATH  also make PATH a symbolic link to the device\n"
    "  --paced      read the line no faster than a real line at the baud rate carries\n"
    "  --help       print this text and the commands, then exit\n";

// Leaves value alone when the word is neither, and runCommand() then treats the line as unknown.
bool parseOnOff(const std::string& word, bool& value)
{
    if (word == "on" || word == "1") {
        value = true;
        return true;
    }
    if (word == "off" || word == "0") {
        value = false;
        return true;
    }
    return false;
}

// The whole word has to be a number. stoll stops at the first character it cannot use, so "12x"
// uses 2 of 3 characters and fails, though value is then already 12. In base 16 a leading 0x is
// accepted.
bool parseInt(const std::string& word, long long& value, int base = 10)
{
    if (word.empty())
        return false;
    try {
        std::size_t used = 0;
        value = std::stoll(word, &used, base);
        return used == word.size();
    } catch (...) {
        return false;
    }
}

// runCommand() does not read this list, so the two have to be changed together.
const char* kHelp = "commands:\n"
                    "  status B [B...]     send status bytes (decimal, or 0x.. hex)\n"
                    "  silent on|off       stop or resume answering\n"
                    "  delay MS            answer MS milliseconds late\n"
                    "  garbage on|off      answer with meaningless bytes\n"
                    "  rate BPS            read the line at most BPS bytes/s (0 = unlimited)\n"
                    "  stall MS            read nothing for MS milliseconds, then go on\n"
                    "  baud N              the line speed the printer works at\n"
                    "  stopbits 1|2|0      the stop bits it works with (0: it hears either)\n"
                    "  mem HEX             set the free memory\n"
                    "  serial TEXT         set the serial number\n"
                    "  firmware MM RRR     set the firmware model and revision\n"
                    "  hangup              unplug the device, as when the cable is pulled\n"
                    "  reappear            plug it back in (a new device path)\n"
                    "  reset               switch off and on: a half-read download is dropped\n"
                    "  info                show memory, stored files and tickets\n"
                    "  help                this list\n"
                    "  quit                end the simulated printer\n";

void usage(std::ostream& out)
{
    out << kUsage << "\nOn standard input it takes these " << kHelp;
}

// Returns false for "quit".
bool runCommand(SimPrinter& printer, const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string arg;
    in >> arg;
    // From "silent" to "mem" the conditions below parse the argument as they test the verb,
    // filling number or flag. A known verb with a bad argument thus matches no branch and ends at
    // the last one, reported as unknown.
    long long number = 0;
    bool flag = false;
    if (verb.empty()) {
        return true;
    } else if (verb == "quit" || verb == "exit") {
        return false;
    } else if (verb == "help") {
        sayWhole(kHelp);
    } else if (verb == "status") {
        std::string bytes;
        // The word is cleared before each read because a read at the end of the line leaves it as
        // it was, and the loop would go round on the last word forever.
        for (std::string word = arg; !word.empty(); word.clear(), in >> word) {
            const bool hex = word.rfind("0x", 0) == 0;
            // "0x11" is read as "11" in base 16 and gives the byte 17. One bad word returns before
            // sendStatus(), so either the whole list is sent or nothing.
            if (!parseInt(hex ? word.substr(2) : word, number, hex ? 16 : 10) || number < 0 ||
                number > 255) {
                say("! not a byte: " + word);
                return true;
            }
            bytes.push_back(static_cast<char>(number));
        }
        printer.sendStatus(bytes);
    } else if (verb == "silent" && parseOnOff(arg, flag)) {
        printer.setSilent(flag);
    } else if (verb == "garbage" && parseOnOff(arg, flag)) {
        printer.setGarbage(flag);
    } else if (verb == "delay" && parseInt(arg, number)) {
        printer.setReplyDelayMs(static_cast<int>(number));
    } else if (verb == "rate" && parseInt(arg, number)) {
        printer.setReadRate(static_cast<int>(number));
    } else if (verb == "stall" && parseInt(arg, number) && number >= 0 &&
               number <= 24LL * 3600 * 1000) {
        // The bound of one day is 86400000 ms, which fits an int.
        printer.stallFor(static_cast<int>(number));
    } else if (verb == "baud" && parseInt(arg, number)) {
        printer.setBaudRate(static_cast<int>(number));
    } else if (verb == "stopbits" && parseInt(arg, number) && number >= 0 && number <= 2) {
        printer.setStopBits(static_cast<int>(number));
    } else if (verb == "mem" && parseInt(arg, number, 16) && number >= 0 &&
               number <= 0xFFFFFFFFLL) {
        // Read as hexadecimal: "mem 100000" sets 1048576 bytes. The bound is the largest value 32
        // bits hold.
        printer.setFreeMemory(static_cast<quint32>(number));
    } else if (verb == "serial" && !arg.empty()) {
        printer.setSerialNumber(QByteArray::fromStdString(arg));
    } else if (verb == "firmware" && !arg.empty()) {
        std::string revision;
        in >> revision;
        printer.setFirmware(QByteArray::fromStdString(arg), QByteArray::fromStdString(revision));
    } else if (verb == "reset") {
        printer.switchOffAndOn();
    } else if (verb == "hangup") {
        printer.hangUp();
    } else if (verb == "reappear") {
        printer.reappear();
        // The new device may have another path; if the printer was still plugged in, nothing
        // changed and this repeats the current one.
        say("device " + printer.devicePath().toStdString());
    } else if (verb == "info") {
        // Gathered first and written in one piece, so no logged line falls between.
        std::ostringstream text;
        text << "free memory " << printer.freeMemory() << " bytes, tickets "
             << printer.ticketsPrinted() << ", line speed " << printer.currentLineSpeed()
             << " bps (printer at " << printer.baudRate() << ")";
        // One copy is kept for the loop: begin() and end() of two separate calls would belong to
        // different maps.
        const auto fonts = printer.fonts();
        for (auto it = fonts.begin(); it != fonts.end(); ++it)
            text << "\n  " << it.key().toStdString() << ": " << it.value().size() << " bytes";
        const auto logos = printer.logos();
        for (auto it = logos.begin(); it != logos.end(); ++it)
            text << "\n  " << it.key().toStdString() << ": " << it.value().size() << " bytes";
        sayWhole(text.str());
    } else {
        say("! unknown command: " + line + " (try help)");
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int baud = 0;
    bool paced = false;
    QString link;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        long long number = 0;
        // A missing, malformed or non-positive number fails this test and ends at the usage text
        // with exit code 2.
        if (option == "--baud" && i + 1 < argc && parseInt(argv[i + 1], number) && number > 0) {
            baud = static_cast<int>(number);
            ++i;
        } else if (option == "--link" && i + 1 < argc) {
            link = QString::fromLocal8Bit(argv[++i]);
        } else if (option == "--paced") {
            paced = true;
        } else if (option == "--help") {
            usage(std::cout);
            return 0;
        } else {
            usage(std::cerr);
            return 2;
        }
    }

    // The signals are taken by sigwait below, not by handlers, in every thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before the printer starts its thread, since threads inherit the mask. In a thread
    // without it, a signal would end the process at once, leaving the link behind.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimPrinter printer(link);
    if (!printer.isOpen()) {
        std::cerr << "vorel-printer-sim: " << printer.errorString().toStdString() << '\n';
        return 1;
    }
    // Set before the pace, which is worked out from it: 115200 bit/s gives 11520 bytes/s. A later
    // "baud" command leaves that pace as it is.
    if (baud > 0)
        printer.setBaudRate(baud);
    // Each byte takes ten bits on the line: a start bit, eight data bits and a stop bit.
    if (paced)
        printer.setReadRate(printer.baudRate() / 10);
    printer.setLogger(say);
    say("device " + printer.devicePath().toStdString());
    if (!link.isEmpty())
        say("link " + link.toStdString());
    say("baud " + std::to_string(printer.baudRate()));
    // On an open printer this is a link that could not be made; the device itself works.
    if (!printer.errorString().isEmpty())
        say("! " + printer.errorString().toStdString());

    // Standard input may be a terminal, a pipe or nothing: at its end the printer keeps
    // running until it is signalled.
    std::mutex commandMutex;
    std::thread console([&] {
        std::string line;
        while (std::getline(std::cin, line)) {
            // Held for one command and not while waiting for input, so shutdown waits for a
            // running command but not for a line.
            std::lock_guard lock(commandMutex);
            if (!runCommand(printer, line)) {
                // "quit" takes the same way out as a signal: SIGTERM is blocked in the threads and
                // stays pending until sigwait takes it.
                kill(getpid(), SIGTERM);
                return;
            }
        }
    });
    console.detach();

    int signal = 0;
    sigwait(&stopSignals, &signal);
    // The console thread may sit in a read of standard input; it is not joined, and no
    // command runs once this lock is taken.
    commandMutex.lock();
    printer.setLogger({});
    // Needed here because _exit runs no destructors: it closes the device and removes the link.
    printer.hangUp();
    std::fflush(stdout);
    // The console thread may still use std::cin and the locals of main, so they must not be
    // destroyed; _exit ends the process without doing so.
    _exit(0);
}
