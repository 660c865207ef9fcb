// A seeded random walk through the window as a person works in it: pages
// chosen by tab and by Ctrl+Tab, rows clicked, fields typed into and left,
// directions added and deleted by button and by key, routes toggled and
// allowed or disabled in blocks, lines disabled and enabled with "Откл.",
// Ctrl+click, Delete after a tab click, undo, redo and Save, all of it as
// mouse and key events to the window. After every action the window is
// held against a model of what those actions do to the configuration: the
// tables, the lists, the fields shown, and after every Save the file.

#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <algorithm>
#include <random>
#include <sstream>

#include "config/configuration_io.h"
#include "config/ini_document.h"
#include "config/outgoing_mask.h"
#include "editor/list_rows.h"
#include "gui_fixture.h"

namespace ats::gui::test {
namespace {

// Held as std::string so these lines can be compared with, and copied into, the mask lists below
// without a conversion at each use.
const std::string kDefaultLine(kDefaultOutgoingMask);
const std::string kDisabledLine(kDisabledMask);

// Texts are kept as the bytes ToCp gives, which is the form Check compares the widgets' contents
// in.
struct MIn {
    std::string name;
    std::string nodes;
};

struct MOut {
    std::string name;
    std::string nodes;
    // Entry r is the line for incoming direction r, counted from 0. The list may be shorter than
    // the list of incoming directions, and a missing entry counts as allowed until something pads
    // it.
    std::vector<std::string> masks;
    /// What each line held before it was disabled ("" for nothing).
    std::vector<std::string> remembered;
};

struct MTables {
    std::vector<MIn> in;
    std::vector<MOut> out;
};

// What the user's actions mean for the configuration, written from how the
// window is meant to behave, not from its code.
struct Model {
    MTables t;
    // 0 is the incoming page, 1 the outgoing page and 2 the routes page.
    int page = 0;
    // A row counted from 0, or -1 when nothing is selected; the same holds for selOut. Both
    // selections live on while another page is shown.
    int selIn = -1;
    int selOut = -1;

    // Disabling a line that is already disabled must not overwrite what it held before, so the
    // disabled text is ignored. The list grows with empty strings as needed: row 2 on an empty
    // list gives "", "", line.
    static void Remember(MOut& o, int row, const std::string& line) {
        if (line == kDisabledLine) return;
        if (static_cast<int>(o.remembered.size()) <= row) o.remembered.resize(row + 1);
        o.remembered[row] = line;
    }
    // Falls back to the default line when nothing was remembered, whether the entry is empty or
    // the list stops before this row.
    static std::string Enabled(const MOut& o, int row) {
        if (row < static_cast<int>(o.remembered.size()) && !o.remembered[row].empty())
            return o.remembered[row];
        return kDefaultLine;
    }
    // Only appends and never shortens: one line padded to 3 keeps its text and gets two default
    // lines after it. Calling it again with the same count changes nothing.
    static void Pad(MOut& o, std::size_t lines) {
        if (o.masks.size() < lines) o.masks.resize(lines, kDefaultLine);
    }
    /// Showing the outgoing page shows its selected direction in full.
    void ShowOutgoing() {
        // This padding makes no undo step of its own. A later step on the same direction therefore
        // has the padded list in its "before" copy.
        if (page == 1 && selOut >= 0) Pad(t.out[selOut], t.in.size());
    }
};

// One committed change as the undo history keeps it: what it touched,
// before and after.
struct Step {
    // The kind decides which of the fields below are filled. OutStored serves both a typed field
    // and the disabling check box, since each changes one whole outgoing record.
    enum Kind { InStored, OutStored, Routes, InAdded, InDeleted, OutAdded, OutDeleted } kind;
    int slot = 0;  // from 0
    // Whole records rather than differences, so undo and redo are plain assignments. An added
    // record has only its "after" filled here, a deleted one only its "before".
    MIn inBefore, inAfter;
    MOut outBefore, outAfter;
    // The column, counted from 0, with the outgoing record before and after the change. Columns
    // the block left as they were are not listed.
    std::vector<std::pair<int, std::pair<MOut, MOut>>> columns;             // Routes
    // One mask count for each outgoing direction, taken before the new incoming direction padded
    // the lists, so that undo can cut them back.
    std::vector<std::size_t> linesBefore;                                   // InAdded
    // One entry for each outgoing direction: the mask line removed with the incoming one and what
    // was remembered for it. It is nullopt where the list was too short to have that line.
    std::vector<std::optional<std::pair<std::string, std::string>>> taken;  // InDeleted
    // The page the change was made on. Apply moves the selection to slot on page 0 or 1; with 2
    // both selections stay where they are.
    int placePage = 0;
};

class WalkTest : public WindowTest, public ::testing::WithParamInterface<unsigned> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Prompts of other kinds than a message get no answer here. Among the buttons offered Save
        // is preferred to Yes, and Ok is the answer when neither is there.
        prompts.onAsk = [this](const ScriptedPrompts::Asked& a) {
            if (a.kind != ScriptedPrompts::Kind::Message) return;
            // The save's questions are answered as a person sure of the
            // change would: save.
            prompts.answer((a.message.buttons & Save) != 0  ? Save
                           : (a.message.buttons & Yes) != 0 ? Yes
                                                            : Ok);
        };
    }

    // Writes the starting file from the model, so window and model begin from the same data.
    // Sections and mask keys count from 1 while the vectors count from 0. A direction with no
    // masks still gets MasksCount=0.
    static std::string Text(const Model& m) {
        std::ostringstream t;
        t << "[Common]\r\nIncoming=" << m.t.in.size() << "\r\nOutgoing=" << m.t.out.size()
          << "\r\n";
        for (std::size_t k = 0; k < m.t.in.size(); ++k)
            t << "[Incoming_" << k + 1 << "]\r\nName=" << m.t.in[k].name
              << "\r\nNodes=" << m.t.in[k].nodes << "\r\n";
        for (std::size_t k = 0; k < m.t.out.size(); ++k) {
            t << "[Outgoing_" << k + 1 << "]\r\nName=" << m.t.out[k].name
              << "\r\nNodes=" << m.t.out[k].nodes << "\r\n";
            for (std::size_t j = 0; j < m.t.out[k].masks.size(); ++j)
                t << "Masks_" << j + 1 << "=" << m.t.out[k].masks[j] << "\r\n";
            t << "MasksCount=" << m.t.out[k].masks.size() << "\r\n";
        }
        return t.str();
    }

    // The text is enough to find the failing moment again: the seed, the number of the action, its
    // name and the few actions before it.
    std::string Where() const {
        std::string recent;
        for (const std::string& a : done) recent += a + "; ";
        return "seed " + std::to_string(GetParam()) + ", action " + std::to_string(action) + " (" +
               last + ") after " + recent;
    }

    // The tables, the lists and the fields against the model.
    void Check() {
        // The trace is added to each failure below, including those of the plain EXPECT lines.
        SCOPED_TRACE(Where());
        const IncomingTable& inT = w->incomingTable();
        const OutgoingTable& outT = w->outgoingTable();
        // The counts are asserted first because the loops below index the tables and lists by the
        // model's sizes. A failed ASSERT leaves only this function, which is why the callers wrap
        // it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(inT.usedCount(), static_cast<int>(m.t.in.size()));
        ASSERT_EQ(outT.usedCount(), static_cast<int>(m.t.out.size()));
        for (std::size_t k = 0; k < m.t.in.size(); ++k) {
            // The tables count from 1, the model from 0.
            EXPECT_EQ(inT[int(k) + 1].Name, m.t.in[k].name) << "incoming " << k + 1;
            EXPECT_EQ(inT[int(k) + 1].Nodes, m.t.in[k].nodes) << "incoming " << k + 1;
        }
        for (std::size_t k = 0; k < m.t.out.size(); ++k) {
            EXPECT_EQ(outT[int(k) + 1].Name, m.t.out[k].name) << "outgoing " << k + 1;
            EXPECT_EQ(outT[int(k) + 1].Nodes, m.t.out[k].nodes) << "outgoing " << k + 1;
            EXPECT_EQ(MaskLines(outT[int(k) + 1].Masks), m.t.out[k].masks) << "outgoing " << k + 1;
        }
        // The page and both selections must match before the fields are looked at, because the
        // model's page and rows decide which widgets are read and what they should show.
        ASSERT_EQ(pc()->currentIndex(), m.page);
        ASSERT_EQ(SelectedRow(Control<QListWidget>(in(), "lbNamesIn")), m.selIn);
        ASSERT_EQ(SelectedRow(Control<QListWidget>(out(), "lbNamesOut")), m.selOut);
        ASSERT_EQ(Control<QListWidget>(in(), "lbNamesIn")->count(),
                  static_cast<int>(m.t.in.size()));
        ASSERT_EQ(Control<QListWidget>(out(), "lbNamesOut")->count(),
                  static_cast<int>(m.t.out.size()));
        for (std::size_t k = 0; k < m.t.in.size(); ++k)
            EXPECT_EQ(ToCp(Control<QListWidget>(in(), "lbNamesIn")->item(int(k))->text()),
                      m.t.in[k].name);
        for (std::size_t k = 0; k < m.t.out.size(); ++k)
            EXPECT_EQ(ToCp(Control<QListWidget>(out(), "lbNamesOut")->item(int(k))->text()),
                      m.t.out[k].name);
        // Fields are compared just for the page being shown; the routes page has none to compare.
        // With no direction selected the name field must be disabled, and its text is not looked
        // at.
        if (m.page == 0) {
            EXPECT_EQ(Control<QLineEdit>(in(), "edNameIn")->isEnabled(), m.selIn >= 0);
            if (m.selIn >= 0) {
                EXPECT_EQ(ToCp(Control<QLineEdit>(in(), "edNameIn")->text()), m.t.in[m.selIn].name);
                EXPECT_EQ(ToCp(Control<QLineEdit>(in(), "edNodesIn")->text()),
                          m.t.in[m.selIn].nodes);
            }
        } else if (m.page == 1) {
            EXPECT_EQ(Control<QLineEdit>(out(), "edNameOut")->isEnabled(), m.selOut >= 0);
            if (m.selOut >= 0) {
                const MOut& o = m.t.out[m.selOut];
                EXPECT_EQ(ToCp(Control<QLineEdit>(out(), "edNameOut")->text()), o.name);
                EXPECT_EQ(ToCp(Control<QLineEdit>(out(), "edNodesOut")->text()), o.nodes);
                // The whole list is compared, so the lines added by showing the direction must be
                // visible too, not just present in the table.
                std::vector<std::string> rows;
                for (const QString& r : Rows(Control<QListWidget>(out(), "lbMasksOut")))
                    rows.push_back(ToCp(r));
                EXPECT_EQ(rows, o.masks);
                // The model does not track which mask row is selected, so the window's own choice
                // is taken. What is checked is that the box agrees with that line: ticked means
                // disabled.
                const int mask = SelectedRow(Control<QListWidget>(out(), "lbMasksOut"));
                if (mask >= 0) {
                    EXPECT_EQ(Control<QCheckBox>(out(), "cbInEnabled")->isChecked(),
                              o.masks[mask] == kDisabledLine);
                }
            }
        }
    }

    // Compares the file, read afresh, with the model, so a change that reached the window but not
    // the disk shows up. Remembered lines are left out, and the window must no longer count itself
    // as modified.
    void CheckSaved() {
        SCOPED_TRACE(Where());
        const auto c = ReadBack(path);
        ASSERT_EQ(c->incoming.usedCount(), static_cast<int>(m.t.in.size()));
        ASSERT_EQ(c->outgoing.usedCount(), static_cast<int>(m.t.out.size()));
        for (std::size_t k = 0; k < m.t.in.size(); ++k) {
            EXPECT_EQ(c->incoming[int(k) + 1].Name, m.t.in[k].name);
            EXPECT_EQ(c->incoming[int(k) + 1].Nodes, m.t.in[k].nodes);
        }
        for (std::size_t k = 0; k < m.t.out.size(); ++k) {
            EXPECT_EQ(c->outgoing[int(k) + 1].Name, m.t.out[k].name);
            EXPECT_EQ(c->outgoing[int(k) + 1].Nodes, m.t.out[k].nodes);
            EXPECT_EQ(MaskLines(c->outgoing[int(k) + 1].Masks), m.t.out[k].masks);
        }
        EXPECT_FALSE(w->Modified());
    }

    // Gives 0 to n - 1, so n must be at least 1; callers turn away empty lists first. Every draw
    // moves the generator on, so adding, removing or reordering one changes the rest of the walk
    // for a seed. The distribution's results may also differ between standard libraries.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Any page but 0 gives the outgoing list here and in the two helpers below, so callers handle
    // the routes page before they use them.
    QListWidget* Names() const {
        return m.page == 0 ? Control<QListWidget>(in(), "lbNamesIn")
                           : Control<QListWidget>(out(), "lbNamesOut");
    }
    // Returns a reference so that an action can move the current page's selection through it.
    int& Selected() { return m.page == 0 ? m.selIn : m.selOut; }
    std::size_t Count() const { return m.page == 0 ? m.t.in.size() : m.t.out.size(); }

    // A new change drops the steps that were undone: with 5 steps and 2 of them undone, stepAt is
    // 3, the last two go and the new one becomes the fourth.
    void Push(Step s) {
        steps.resize(stepAt);
        steps.push_back(std::move(s));
        // The window keeps the last hundred steps.
        if (steps.size() > 100) steps.erase(steps.begin());
        stepAt = steps.size();
    }

    // Actions: each gives its input to the window and says what it means.
    void ChoosePage(int page, bool byKey) {
        // Ctrl+Tab belongs to the page control, from the focus inside it.
        if (byKey && !pc()->isAncestorOf(QApplication::focusWidget())) return;
        if (byKey)
            UserKey(Qt::Key_Tab, Qt::ControlModifier);
        else
            UserClickTab(page);
        // Choosing the page already shown still sends the click, but must change nothing.
        if (page == m.page) return;
        m.page = page;
        m.ShowOutgoing();
    }

    void ClickRow() {
        if (m.page == 2 || Count() == 0) return;
        const int row = Pick(static_cast<int>(Count()));
        UserClickRow(Names(), row);
        // Clicking the selected row again is a real click with no effect on the model, and no step
        // is recorded for a selection in either case.
        if (row == Selected()) return;
        Selected() = row;
        m.ShowOutgoing();
    }

    void TypeIntoField() {
        if (m.page == 2 || Selected() < 0) return;
        const bool name = Pick(2) == 0;
        QLineEdit* field = m.page == 0 ? (name ? Control<QLineEdit>(in(), "edNameIn")
                                               : Control<QLineEdit>(in(), "edNodesIn"))
                                       : (name ? Control<QLineEdit>(out(), "edNameOut")
                                               : Control<QLineEdit>(out(), "edNodesOut"));
        // A letter and a digit, such as "k7". It is never empty, so this action changes the field
        // each time and always makes a step.
        const std::string typed = std::string(1, char('a' + Pick(26))) + std::to_string(Pick(10));
        UserClick(field);
        // The click may put the cursor anywhere in the text. End moves it behind the last
        // character, so the typing is an append, as the += below assumes.
        UserKey(Qt::Key_End);
        UserType(typed);
        UserClickRow(Names(), Selected());  // leaving the field stores it
        Step s;
        s.slot = Selected();
        if (m.page == 0) {
            s.kind = Step::InStored;
            s.inBefore = m.t.in[s.slot];
            (name ? m.t.in[s.slot].name : m.t.in[s.slot].nodes) += typed;
            s.inAfter = m.t.in[s.slot];
        } else {
            s.kind = Step::OutStored;
            s.outBefore = m.t.out[s.slot];
            (name ? m.t.out[s.slot].name : m.t.out[s.slot].nodes) += typed;
            s.outAfter = m.t.out[s.slot];
        }
        s.placePage = m.page;
        Push(std::move(s));
    }

    void Add() {
        // Six directions at most on a page keep the tables small. Deleting makes room again.
        if (m.page == 2 || Count() >= 6) return;
        // The key needs the focus in the list, which the click on the selected row gives. An empty
        // list has no row to click, so there the button is used, and no number is drawn for the
        // choice.
        if (Count() > 0 && Pick(2) == 0) {
            UserClickRow(Names(), Selected());
            UserKey(Qt::Key_Insert);
        } else {
            UserClick(m.page == 0 ? Control<QToolButton>(in(), "btAddIN")
                                  : Control<QToolButton>(out(), "btAddOUT"));
        }
        Step s;
        s.placePage = m.page;
        if (m.page == 0) {
            s.kind = Step::InAdded;
            // The counts must be taken before the padding two lines down, or undo could not tell
            // which lines the new direction brought.
            for (const MOut& o : m.t.out) s.linesBefore.push_back(o.masks.size());
            m.t.in.push_back({std::string(kUnnamed), ""});
            // Every outgoing direction is padded, shown or not: one with a single mask has four
            // lines once a fourth incoming direction is added.
            for (MOut& o : m.t.out) Model::Pad(o, m.t.in.size());
            m.selIn = static_cast<int>(m.t.in.size()) - 1;
            s.slot = m.selIn;
            s.inAfter = m.t.in.back();
        } else {
            s.kind = Step::OutAdded;
            // A new outgoing direction starts with a default line for each incoming one, and that
            // full list is what redo puts back.
            MOut o{std::string(kUnnamed), "", {}, {}};
            Model::Pad(o, m.t.in.size());
            m.t.out.push_back(o);
            m.selOut = static_cast<int>(m.t.out.size()) - 1;
            s.slot = m.selOut;
            s.outAfter = o;
        }
        Push(std::move(s));
    }

    void Delete() {
        if (m.page == 2 || Selected() < 0) return;
        // Either way the selected direction is meant: by key after a click that puts the focus in
        // the list, or by the button.
        if (Pick(2) == 0) {
            UserClickRow(Names(), Selected());
            UserKey(Qt::Key_Delete);
        } else {
            UserClick(m.page == 0 ? Control<QToolButton>(in(), "btDelIN")
                                  : Control<QToolButton>(out(), "btDelOUT"));
        }
        Step s;
        s.placePage = m.page;
        s.slot = Selected();
        if (m.page == 0) {
            s.kind = Step::InDeleted;
            s.inBefore = m.t.in[s.slot];
            m.t.in.erase(m.t.in.begin() + s.slot);
            for (MOut& o : m.t.out) {
                // The list ends before the deleted direction, so it loses nothing. The empty entry
                // is still added to keep taken in step with the outgoing directions by index.
                if (static_cast<int>(o.masks.size()) <= s.slot) {
                    s.taken.emplace_back();
                    continue;
                }
                std::string remembered;
                // The remembered lines are indexed like the masks, so they must shift up with
                // them. Otherwise enabling a later line would bring back its neighbour's text.
                if (s.slot < static_cast<int>(o.remembered.size())) {
                    remembered = o.remembered[s.slot];
                    o.remembered.erase(o.remembered.begin() + s.slot);
                }
                s.taken.emplace_back(std::make_pair(o.masks[s.slot], remembered));
                o.masks.erase(o.masks.begin() + s.slot);
            }
            // The selection keeps its row number, so the next direction moves into it. Deleting
            // the last of three gives min(2, 1) = 1, and deleting the only one gives min(0, -1) =
            // -1, nothing selected.
            m.selIn = std::min(m.selIn, static_cast<int>(m.t.in.size()) - 1);
        } else {
            s.kind = Step::OutDeleted;
            s.outBefore = m.t.out[s.slot];
            m.t.out.erase(m.t.out.begin() + s.slot);
            m.selOut = std::min(m.selOut, static_cast<int>(m.t.out.size()) - 1);
            // The direction that takes the deleted one's place is now shown, so it is padded. That
            // is not part of the recorded step.
            m.ShowOutgoing();
        }
        Push(std::move(s));
    }

    // Allows or disables the block of cells between two corners, as the
    // routes page does, and records it as one step.
    void RouteBlock(int top, int left, int bottom, int right, bool allow) {
        // Corners are inclusive, counted from 0, with top <= bottom and left <= right. Rows are
        // incoming directions and columns outgoing ones.
        Step s;
        s.kind = Step::Routes;
        s.placePage = 2;
        for (int c = left; c <= right; ++c) {
            MOut& o = m.t.out[c];
            // Copied before any padding, so undo also brings back a short list.
            const MOut before = o;
            bool changed = false;
            // Padding counts as a change even if no cell is switched. Allowing row 2 of a
            // direction with one line leaves three lines, the last two default, and makes a step.
            if (static_cast<int>(o.masks.size()) < bottom + 1) {
                Model::Pad(o, bottom + 1);
                changed = true;
            }
            for (int r = top; r <= bottom; ++r) {
                // Cells already in the wanted state are passed over. Disabling a block that is
                // partly disabled therefore keeps the lines remembered earlier.
                if (allow && o.masks[r] == kDisabledLine) {
                    o.masks[r] = Model::Enabled(o, r);
                    changed = true;
                } else if (!allow && o.masks[r] != kDisabledLine) {
                    Model::Remember(o, r, o.masks[r]);
                    o.masks[r] = kDisabledLine;
                    changed = true;
                }
            }
            if (changed) s.columns.push_back({c, {before, o}});
        }
        // A block that changed nothing leaves the history alone, including any steps still waiting
        // for redo.
        if (!s.columns.empty()) Push(std::move(s));
    }

    QTableView* Routes() const { return Control<QTableView>("tvRoutes"); }
    // The rectangle is in the viewport's coordinates, so the mouse events are sent to the viewport
    // and not to the table.
    QPoint Cell(int row, int column) const {
        return Routes()->visualRect(Routes()->model()->index(row, column)).center();
    }

    void ToggleRoute() {
        if (m.page != 2 || m.t.in.empty() || m.t.out.empty()) return;
        const int r = Pick(static_cast<int>(m.t.in.size()));
        const int c = Pick(static_cast<int>(m.t.out.size()));
        UserDoubleClick(Routes()->viewport(), Cell(r, c));
        const std::vector<std::string>& masks = m.t.out[c].masks;
        // A line the list does not have counts as allowed, so toggling it disables it. Row 2 of a
        // direction with one line is padded to three, then its third line is disabled and the
        // default is remembered.
        const bool disabled = r < static_cast<int>(masks.size()) && masks[r] == kDisabledLine;
        RouteBlock(r, c, r, c, disabled);
    }

    void RouteBlockByButtons() {
        if (m.page != 2 || m.t.in.empty() || m.t.out.empty()) return;
        const int r1 = Pick(static_cast<int>(m.t.in.size()));
        const int r2 = Pick(static_cast<int>(m.t.in.size()));
        const int c1 = Pick(static_cast<int>(m.t.out.size()));
        const int c2 = Pick(static_cast<int>(m.t.out.size()));
        const bool allow = Pick(2) == 0;
        UserClick(Routes()->viewport(), Cell(r1, c1));
        // The Shift click extends the selection from the first cell. The second corner may lie
        // above or to the left of the first, hence the min and max in the call below.
        UserClick(Routes()->viewport(), Cell(r2, c2), Qt::ShiftModifier);
        UserClick(Control<QPushButton>(allow ? "btRoutesAllow" : "btRoutesDisable"));
        RouteBlock(std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2), allow);
    }

    void ToggleOtkl() {
        // A direction without lines has no row to click, which happens while there are no incoming
        // directions.
        if (m.page != 1 || m.selOut < 0 || m.t.out[m.selOut].masks.empty()) return;
        MOut& o = m.t.out[m.selOut];
        const int row = Pick(static_cast<int>(o.masks.size()));
        UserClickRow(Control<QListWidget>(out(), "lbMasksOut"), row);
        UserClick(Control<QCheckBox>(out(), "cbInEnabled"));
        Step s;
        s.kind = Step::OutStored;
        s.placePage = 1;
        s.slot = m.selOut;
        // A copy taken before o is changed; o refers to the model's own record.
        s.outBefore = o;
        if (o.masks[row] == kDisabledLine) {
            o.masks[row] = Model::Enabled(o, row);
        } else {
            Model::Remember(o, row, o.masks[row]);
            o.masks[row] = kDisabledLine;
        }
        s.outAfter = o;
        Push(std::move(s));
    }

    // The model is left as it is: a Ctrl+click must not deselect the direction. Check finds out
    // afterwards if it did.
    void CtrlClickSelected() {
        if (m.page == 2 || Selected() < 0) return;
        UserClickRow(Names(), Selected(), Qt::ControlModifier);
    }

    // With the focus on the tab bar neither key may delete or add a direction, so no change is
    // made to the model. It is tried on all three pages.
    void DeleteAfterTabClick() {
        UserClickTab(m.page);
        UserKey(Qt::Key_Delete);
        UserKey(Qt::Key_Insert);
    }

    // The method selector carries the outgoing page's tag from the incoming page.
    void VisitSelector() {
        // Escape closes the selector without a choice, so the page, the fields and the history
        // must stay as they were.
        if (m.page != 0 || m.selIn < 0) return;
        UserClick(Control<QComboBox>(in(), "cbAuthorTypeIn"));
        UserKey(Qt::Key_Escape);
    }

    // Changes the model by one step, back or forward. Steps must be applied in strict order,
    // because slots and list positions are those of the moment the step was made.
    void Apply(const Step& s, bool undo) {
        switch (s.kind) {
            case Step::InStored:
                m.t.in[s.slot] = undo ? s.inBefore : s.inAfter;
                break;
            case Step::OutStored:
                m.t.out[s.slot] = undo ? s.outBefore : s.outAfter;
                break;
            case Step::Routes:
                // Only the lines and what they remember are put back. The name and nodes are not
                // part of a routes change.
                for (const auto& [c, change] : s.columns) {
                    const MOut& to = undo ? change.first : change.second;
                    m.t.out[c].masks = to.masks;
                    m.t.out[c].remembered = to.remembered;
                }
                break;
            case Step::InAdded:
                if (undo) {
                    m.t.in.erase(m.t.in.begin() + s.slot);
                    for (std::size_t k = 0; k < s.linesBefore.size(); ++k) {
                        MOut& o = m.t.out[k];
                        // Cuts off the lines the addition brought: a list of 1 padded to 4 goes
                        // back to 1. The remembered lines are cut with it, so nothing old returns
                        // when the list grows again.
                        if (o.masks.size() > s.linesBefore[k]) o.masks.resize(s.linesBefore[k]);
                        if (o.remembered.size() > o.masks.size())
                            o.remembered.resize(o.masks.size());
                    }
                } else {
                    m.t.in.insert(m.t.in.begin() + s.slot, s.inAfter);
                    for (MOut& o : m.t.out) Model::Pad(o, m.t.in.size());
                }
                break;
            case Step::InDeleted:
                if (undo) {
                    m.t.in.insert(m.t.in.begin() + s.slot, s.inBefore);
                    for (std::size_t k = 0; k < s.taken.size(); ++k) {
                        // This direction had no such line when the incoming one was deleted, so
                        // none is put back.
                        if (!s.taken[k]) continue;
                        MOut& o = m.t.out[k];
                        o.masks.insert(o.masks.begin() + s.slot, s.taken[k]->first);
                        // Insertion needs the position to exist. With one remembered line and slot
                        // 3 the list first grows to 3, then the returned line becomes its fourth
                        // entry.
                        if (static_cast<int>(o.remembered.size()) < s.slot)
                            o.remembered.resize(s.slot);
                        o.remembered.insert(o.remembered.begin() + s.slot, s.taken[k]->second);
                    }
                } else {
                    m.t.in.erase(m.t.in.begin() + s.slot);
                    for (MOut& o : m.t.out) {
                        // Skips the same short lists as Delete does, so redo gives the same result
                        // as the first deletion.
                        if (static_cast<int>(o.masks.size()) <= s.slot) continue;
                        o.masks.erase(o.masks.begin() + s.slot);
                        if (static_cast<int>(o.remembered.size()) > s.slot)
                            o.remembered.erase(o.remembered.begin() + s.slot);
                    }
                }
                break;
            case Step::OutAdded:
                if (undo)
                    m.t.out.erase(m.t.out.begin() + s.slot);
                else
                    m.t.out.insert(m.t.out.begin() + s.slot, s.outAfter);
                break;
            case Step::OutDeleted:
                if (undo)
                    m.t.out.insert(m.t.out.begin() + s.slot, s.outBefore);
                else
                    m.t.out.erase(m.t.out.begin() + s.slot);
                break;
        }
        // The changed direction is shown on its page; the other page keeps
        // its row where it still exists.
        auto keep = [](int row, std::size_t count) {
            // An empty list is handled first, as std::clamp needs its lower bound not to exceed
            // the upper one. Undoing the addition of a fourth row gives clamp(3, 0, 2) = 2.
            return count == 0 ? -1 : std::clamp(row, 0, static_cast<int>(count) - 1);
        };
        m.selIn = keep(s.placePage == 0 ? s.slot : m.selIn, m.t.in.size());
        m.selOut = keep(s.placePage == 1 ? s.slot : m.selOut, m.t.out.size());
        // Undo can leave the shown direction with a shorter list than there are incoming
        // directions. Since it is on screen, it is padded again at once.
        m.ShowOutgoing();
    }

    void UndoOrRedo(bool undo) {
        // From a list or the tab bar: a text field would undo its own typing.
        if (m.page != 2 && Selected() >= 0)
            UserClickRow(Names(), Selected());
        else
            UserClickTab(m.page);
        if (undo)
            UserKey(Qt::Key_Z, Qt::ControlModifier);
        else
            UserKey(Qt::Key_Y, Qt::ControlModifier);
        // stepAt divides the history: steps before it are in effect, steps from it on are undone.
        // At either end the keys are still pressed, and the window must then do nothing.
        if (undo && stepAt > 0) Apply(steps[--stepAt], true);
        if (!undo && stepAt < steps.size()) Apply(steps[stepAt++], false);
    }

    // Saving changes neither the model nor the history, so later undo steps go back past the save.
    void SaveFile() {
        UserKey(Qt::Key_S, Qt::ControlModifier);
        CheckSaved();
    }

    void Walk(int actions) {
        // The counter is a member, not a local, so that Where can name the action in a failure.
        for (action = 1; action <= actions; ++action) {
            // Sixteen equal chances. Actions with two cases, such as row, type and route, come up
            // twice as often as the others.
            switch (Pick(16)) {
                case 0:
                    last = "tab";
                    ChoosePage(Pick(3), false);
                    break;
                case 1:
                    last = "ctrl+tab";
                    ChoosePage((m.page + 1) % 3, true);
                    break;
                case 2:
                case 3:
                    last = "row";
                    ClickRow();
                    break;
                case 4:
                case 5:
                    last = "type";
                    TypeIntoField();
                    break;
                case 6:
                    last = "add";
                    Add();
                    break;
                case 7:
                    last = "delete";
                    Delete();
                    break;
                case 8:
                case 9:
                    last = "route";
                    ToggleRoute();
                    break;
                case 10:
                    last = "block";
                    RouteBlockByButtons();
                    break;
                case 11:
                    last = "otkl";
                    ToggleOtkl();
                    break;
                case 12:
                    // The name is drawn first and then picks the branch, so the failure text and
                    // the action cannot disagree.
                    last = Pick(2) == 0 ? "ctrl+click" : "selector";
                    if (last == "ctrl+click")
                        CtrlClickSelected();
                    else
                        VisitSelector();
                    break;
                case 13:
                    last = "tab, delete";
                    DeleteAfterTabClick();
                    break;
                case 14:
                    // Undo is twice as likely as redo, since redo has an effect only after an
                    // undo.
                    last = Pick(3) == 0 ? "redo" : "undo";
                    UndoOrRedo(last == "undo");
                    break;
                case 15:
                    last = "save";
                    SaveFile();
                    break;
            }
            ASSERT_NO_FATAL_FAILURE(Check());
            // Stops at the first mismatch, including those from EXPECT. Going on would compare
            // everything later with a model that no longer fits.
            if (HasFailure()) return;
            // The focused widget is noted because it decides what the next key press does. The
            // entry is added after the check, so a failing action appears as last and not in this
            // list.
            done.push_back(
                last + (QApplication::focusWidget() != nullptr
                            ? " [" + QApplication::focusWidget()->objectName().toStdString() + "]"
                            : std::string()));
            if (done.size() > 8) done.erase(done.begin());
        }
        last = "final save";
        SaveFile();
    }

    Model m;
    std::mt19937 rng;
    std::vector<Step> steps;
    // How many steps are in effect; equal to steps.size() when nothing is undone.
    std::size_t stepAt = 0;
    std::filesystem::path path;
    int action = 0;
    std::string last;
    std::vector<std::string> done;  // the last few actions, for the failure's text
};

TEST_P(WalkTest, WhatIsSavedIsWhatTheActionsMade) {
    rng.seed(GetParam());
    // Short tables, rewrites and disabled lines from the start.
    m.t.in = {{"in1", "1"}, {"in2", "2"}, {"in3", "3"}};
    // One direction with a line for each incoming one, one with too few and one with none, so
    // padding is exercised from the first actions.
    m.t.out = {{"out1", "11", {"[1]7(1-)", kDisabledLine, "[2](8-)11;[1]495(1-)"}, {}},
               {"out2", "12", {"[1]5(1-)"}, {}},
               {"out3", "13", {}, {}}};
    // The starting lines must come through parsing and formatting unchanged. Otherwise the window
    // could rewrite a line that no action touched, and the model would not know of it.
    for (const MOut& o : m.t.out)
        for (const std::string& line : o.masks)
            ASSERT_EQ(FormatOutgoingMask(ParseOutgoingMask(line)), line)
                << "not as the page writes it";
    path = OpenText(Text(m));
    // After opening, the first row is expected to be selected in both lists. The first check
    // confirms it before any action is made.
    m.selIn = 0;
    m.selOut = 0;
    ASSERT_NO_FATAL_FAILURE(Check());
    Walk(250);
    EXPECT_EQ(prompts.unscripted, 0);
}

// Fixed seeds, each a separate test with its own walk, so a failure can be run again by itself.
INSTANTIATE_TEST_SUITE_P(Seeds, WalkTest, ::testing::Values(1u, 2u, 3u, 4u, 227u, 240u));

}  // namespace
}  // namespace ats::gui::test
