#include "agent/core/main_form.h"

#include <unistd.h>

#include <climits>
#include <initializer_list>

#include "agent/core/console.h"
#include "agent/core/program_folder.h"
#include "platform/error/error.h"
#include "platform/text/cp1252.h"
#include "platform/registry/registry.h"

namespace kwm {

using platform::dialogs::vbDefaultButton2;
using platform::dialogs::vbYes;
using platform::dialogs::vbYesNo;

std::string fncUser() { return "User"; }

namespace {

// The API hands back at most 255 characters and stops at the first NUL.
std::string computerNameText(std::string name) {
    if (auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
    std::u16string wide = platform::text::utf8ToUtf16(name);
    if (wide.size() > 255) name = platform::text::utf16ToUtf8(wide.substr(0, 255));
    return name;
}

std::string registryComputerName() {
    namespace reg = platform::registry;
    reg::Value v;
    if (reg::queryValue(reg::Hive::LocalMachine,
                        "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                        "ComputerName", v) != reg::ERROR_SUCCESS)
        return {};
    if (v.type != reg::REG_SZ && v.type != reg::REG_EXPAND_SZ) return {};
    std::u16string wide;
    for (size_t i = 0; i + 1 < v.data.size(); i += 2)
        wide.push_back(static_cast<char16_t>(v.data[i] | (v.data[i + 1] << 8)));
    return platform::text::utf16ToUtf8(wide);
}

void schaltflaechenSetzen(Agent& agent, bool enabled, bool mitEnde) {
    for (Control c : {Control::cmdStart, Control::cmdWechseln, Control::cmdGueltigkeitsPruefung})
        agent.window.setControlEnabled(c, enabled);
    if (mitEnde) agent.window.setControlEnabled(Control::cmdEnde, enabled);
}

}  // namespace

std::string GetComputerName() {
    std::string name = computerNameText(registryComputerName());
    if (name.empty()) {
        char host[HOST_NAME_MAX + 1] = {};
        if (gethostname(host, sizeof host - 1) == 0) name = computerNameText(host);
    }
    return name;
}

void prcSchaltflaechenAktivieren(Agent& agent) { schaltflaechenSetzen(agent, true, true); }
void prcSchaltflaechenSperren(Agent& agent) { schaltflaechenSetzen(agent, false, false); }

void cmdStart_Click(Agent& agent) {
    if (agent.hooks.prcVerbinden) agent.hooks.prcVerbinden(agent);
    if (agent.hooks.start) agent.hooks.start(agent);
}

void cmdEnde_Click(Agent& agent) {
    if (agent.dialogs.msgBox(
            "If you close this application no further changes to Exchange take place. Are you sure?",
            vbYesNo | vbDefaultButton2, "Quit") == vbYes)
        throw EndProgram{0};
}

void cmdGueltigkeitsPruefung_Click(Agent& agent) { prcGueltigkeitspruefung(agent); }

void chkAuto_Click(Agent& agent) {
    agent.window.setTimerEnabled(Timer::Timer2, !agent.window.timerEnabled(Timer::Timer2));
}

void chkLogging_Click(Agent& agent) {
    agent.window.setControlCaption(Control::chkLogging,
                                   agent.window.isChecked(Control::chkLogging)
                                       ? "Logging to " + programFolderText() + "kwmlog.txt"
                                       : "Enable log");
}

void Form_Unload(Agent&) { throw EndProgram{0}; }

void Timer1_Timer(Agent& agent) {
    agent.window.setTimerEnabled(Timer::Timer1, false);
    agent.window.scrollConsoleToEnd();
}

void Timer2_Timer(Agent& agent) {
    try {
        if (agent.state.varThreadKontrolle) return;
        fncInfo(agent, "", "");
        fncInfo(agent, std::string(41, '-'), "");
        fncInfo(agent, "", "");
        cmdStart_Click(agent);
    } catch (const std::exception& e) {
        agent.state.varThreadKontrolle = false;
        // Without this line a failing cycle would leave no trace, tick after tick.
        try {
            fncInfo(agent, fehlerBeschreibung(e), "");
        } catch (const std::exception&) {
        }
    }
}

void Timer3_Timer(Agent& agent) {
    agent.window.setTimerEnabled(Timer::Timer3, false);
    agent.window.hideWindow();
    if (agent.hooks.prcProgrammStart) agent.hooks.prcProgrammStart(agent);
    if (agent.minor() == 4 && agent.hooks.prcKonsolenBenutzerAnlegen)
        agent.hooks.prcKonsolenBenutzerAnlegen(agent);
}

void prcFensterEinrichten(Agent& agent) {
    Window& w = agent.window;
    w.setWindowState(WindowState::Maximized);
    agent.state.varSleepShort = 2;
    agent.state.varSleepLong = 3;
    agent.state.varSleepVeryLong = 4;
    w.setStatusPanel(2, "Bereit.");
    w.showWindow();
    const int width = w.formWidth(), height = w.formHeight();
    w.setConsoleSize(width - 100, height - 1500);
    for (Control c : {Control::cmdStart, Control::cmdGueltigkeitsPruefung, Control::cmdWechseln,
                      Control::chkAuto, Control::chkLogging, Control::cmdEnde})
        w.setControlTop(c, height - 1300);
    w.setControlLeft(Control::cmdEnde, width - 2100);
}

void prcKundenOberflaeche(Agent& agent) {
    Window& w = agent.window;
    for (Control c : {Control::cmdStart, Control::cmdGueltigkeitsPruefung, Control::cmdWechseln})
        w.setControlVisible(c, false);
    for (Control c : {Control::cmdEnde, Control::chkAuto, Control::chkLogging})
        w.setControlVisible(c, true);
    w.setControlCaption(Control::cmdEnde, "&Quit");
    w.setControlCaption(Control::chkAuto, "Automatic run");
    w.setControlLeft(Control::chkAuto, 100);
    w.setControlLeft(Control::chkLogging, 1500);
}

void prcGueltigkeitspruefung(Agent& agent) { prcTrennlinie(agent); }

void prcTrennlinie(Agent& agent) { fncInfo(agent, std::string(104, '-'), ""); }

std::string fehlerBeschreibung(const std::exception& error) {
    if (auto* e = dynamic_cast<const platform::Error*>(&error)) return e->description();
    return error.what();
}

void prcLaufzeitfehler(Agent& agent, const std::exception& error) {
    std::string prompt = "Run-time error";
    if (auto* e = dynamic_cast<const platform::Error*>(&error))
        prompt += " '" + std::to_string(e->number()) + "'";
    prompt += ":\r\n\r\n" + fehlerBeschreibung(error);
    try {
        agent.dialogs.msgBox(prompt, platform::dialogs::vbCritical, agent.title);
    } catch (const std::exception&) {
    }
    throw EndProgram{1};
}

}  // namespace kwm
