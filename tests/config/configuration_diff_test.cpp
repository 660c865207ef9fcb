#include "config/configuration_diff.h"

#include <gtest/gtest.h>

#include <array>

#include "config/cp1251.h"

namespace ats {
namespace {

// std::visit picks the overload for the type held, so a flag prints as false or true and cannot be
// confused with the number 0 or 1.
std::string show(const FieldValue& v) {
    struct Visitor {
        std::string operator()(const std::string& s) const { return cp1251::ToUtf8(s); }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(const std::vector<std::string>& lines) const {
            std::string out = "[";
            // out starts as "[", so a size above 1 means text has already been added and a bar is
            // due: x and 8495 give [x|8495], no lines give [].
            for (const auto& l : lines) out += (out.size() > 1 ? "|" : "") + cp1251::ToUtf8(l);
            return out + "]";
        }
    };
    return std::visit(Visitor{}, v);
}

// A line that does not exist prints as null, which keeps it apart from a line that exists but is
// empty.
std::string show(const std::optional<std::string>& line) {
    return line ? cp1251::ToUtf8(*line) : "null";
}

// One compact line per difference: "in ~ NAME 1>2 Nodes:a>b", "route IN>OUT: x>y".
std::vector<std::string> summary(const ConfigurationDifference& d) {
    std::vector<std::string> out;
    // Appends to out through the reference capture, so the order of the two calls below puts
    // incoming differences before outgoing ones.
    auto directions = [&](const char* table, const std::vector<DirectionDifference>& list) {
        for (const auto& e : list) {
            const char* sign = e.change == DirectionChange::Added     ? "+"
                               : e.change == DirectionChange::Removed ? "-"
                                                                      : "~";
            std::string s = std::string(table) + " " + sign + " " + cp1251::ToUtf8(e.name) + " " +
                            std::to_string(e.from) + ">" + std::to_string(e.to);
            // A direction that only moved has no fields and ends after its positions, as in "in ~
            // a 1>2".
            for (const auto& f : e.fields)
                s += " " + std::string(f.field) + ":" + show(f.from) + ">" + show(f.to);
            out.push_back(s);
        }
    };
    directions("in", d.incoming);
    directions("out", d.outgoing);
    for (const auto& r : d.routes)
        out.push_back("route " + cp1251::ToUtf8(r.incoming) + ">" + cp1251::ToUtf8(r.outgoing) +
                      ": " + show(r.from) + ">" + show(r.to));
    return out;
}

// A configuration from a compact description: incoming names, then outgoing
// directions as "name:line,line" (a line "-" stands for DISABLED).
std::string text(std::vector<std::string> incoming, std::vector<std::string> outgoing,
                 const std::string& extra = "") {
    std::string t;
    // Sections are numbered from 1 without a gap, because reading stops at the first number that
    // is missing.
    int k = 0;
    for (const auto& name : incoming)
        t += "[Incoming_" + std::to_string(++k) + "]\r\nName=" + cp1251::FromUtf8(name) + "\r\n";
    // Outgoing sections have a numbering of their own, so the count starts again.
    k = 0;
    for (const auto& desc : outgoing) {
        // Without a colon substr(0, npos) takes the whole description as the name, and the section
        // gets no mask lines and MasksCount=0.
        const std::size_t colon = desc.find(':');
        t += "[Outgoing_" + std::to_string(++k) +
             "]\r\nName=" + cp1251::FromUtf8(desc.substr(0, colon)) + "\r\n";
        int j = 0;
        if (colon != std::string::npos) {
            std::string rest = desc.substr(colon + 1);
            // The bound is <= so that an empty last piece still becomes a line: "o:" gives one
            // empty Masks_1. For "x,y" p goes 0, 2, 4 and the loop ends, since 4 is past the size
            // 3.
            for (std::size_t p = 0; p <= rest.size();) {
                std::size_t e = rest.find(',', p);
                if (e == std::string::npos) e = rest.size();
                const std::string line = rest.substr(p, e - p);
                // Unlike the names, the lines are not converted to CP1251, so descriptions should
                // keep them to ASCII.
                t += "Masks_" + std::to_string(++j) + "=" + (line == "-" ? "DISABLED" : line) +
                     "\r\n";
                p = e + 1;
            }
        }
        t += "MasksCount=" + std::to_string(j) + "\r\n";
    }
    // extra is appended unconverted and must open with a section header of its own, otherwise its
    // keys would fall into the last section written above.
    return t + extra;
}

// Each row pins one rule of the pairing. Directions pair by name without regard to case, and equal
// names pair in order: with Nodes 1 and 2 against a single Nodes 2, the first x is reported as
// changed and the second as removed, although the second one matches exactly. A route is the mask
// line an outgoing direction holds for an incoming one. When a and b swap places and the lines x,-
// become -,x, each route keeps its line and only the positions differ; left as x,-, both routes
// change.
TEST(DiffConfigurations, Cases) {
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        // An empty list means that the two texts must count as equal.
        std::vector<std::string> expected;
    } cases[] = {
        {"same", text({"a", "b"}, {"o:x,y"}), text({"a", "b"}, {"o:x,y"}), {}},
        {"foreign sections and Common do not count",
         text({"a"}, {"o:x"}),
         text({"a"}, {"o:x"}, "[Common]\r\nIncoming=9\r\n[Other]\r\nk=v\r\n"),
         {}},
        {"added incoming", text({"a"}, {"o:x"}), text({"a", "b"}, {"o:x,y"}), {"in + b 0>2"}},
        {"removed outgoing", text({"a"}, {"o:x", "p:y"}), text({"a"}, {"o:x"}), {"out - p 2>0"}},
        {"renamed is removed and added",
         text({"a", "b"}, {"o:x,y"}),
         text({"a", "c"}, {"o:x,y"}),
         {"in - b 2>0", "in + c 0>2"}},
        {"moved with its routes",
         text({"a", "b"}, {"o:x,-"}),
         text({"b", "a"}, {"o:-,x"}),
         {"in ~ a 1>2", "in ~ b 2>1"}},
        {"moved without its routes",
         text({"a", "b"}, {"o:x,-"}),
         text({"b", "a"}, {"o:x,-"}),
         {"in ~ a 1>2", "in ~ b 2>1", "route a>o: x>DISABLED", "route b>o: DISABLED>x"}},
        {"field change",
         text({"a"}, {"o:x"}),
         "[Incoming_1]\r\nName=a\r\nNodes=1-30\r\nIgnoreMask=1\r\nAuthor_Type=-1\r\nMasksCount="
         "2\r\n"
         "Masks_1=x\r\nMasks_2=8495\r\n[Outgoing_1]\r\nName=o\r\nAlertTimeOut=100\r\nMasksCount="
         "1\r\n"
         "Masks_1=x\r\n",
         {"in ~ a 1>1 Nodes:>1-30 Masks:[]>[x|8495] Author_Type:0>-1 IgnoreMask:false>true",
          "out ~ o 1>1 AlertTimeOut:-1>100"}},
        {"route change",
         text({"a", "b"}, {"o:x,y", "p:x,y"}),
         text({"a", "b"}, {"o:x,y", "p:x,z"}),
         {"route b>p: y>z"}},
        {"route line missing on one side",
         text({"a", "b"}, {"o:x,y"}),
         text({"a", "b"}, {"o:x"}),
         {"route b>o: y>null"}},
        {"lines beyond the incoming directions are not routes",
         text({"a"}, {"o:x,y"}),
         text({"a"}, {"o:x,z"}),
         {}},
        {"routes of an added direction are not listed",
         text({"a"}, {"o:x"}),
         text({"a", "b"}, {"o:x,y", "p:x,y"}),
         {"in + b 0>2", "out + p 0>2"}},
        {"duplicate names pair in order", text({"x", "x"}, {}), text({"x"}, {}), {"in - x 2>0"}},
        {"duplicate names pair in order, fields follow",
         "[Incoming_1]\r\nName=x\r\nNodes=1\r\n[Incoming_2]\r\nName=x\r\nNodes=2\r\n",
         "[Incoming_1]\r\nName=x\r\nNodes=2\r\n",
         {"in ~ x 1>1 Nodes:1>2", "in - x 2>0"}},
        {"equal names on both sides pair first with first",
         "[Incoming_1]\r\nName=x\r\nNodes=1\r\n[Incoming_2]\r\nName=X\r\nNodes=2\r\n",
         "[Incoming_1]\r\nName=x\r\nNodes=1\r\n[Incoming_2]\r\nName=X\r\nNodes=2\r\n",
         {}},
        {"equal outgoing names keep their own routes",
         text({"a"}, {"o:x", "o:y"}),
         text({"a"}, {"o:x", "o:z"}),
         {"route a>o: y>z"}},
        {"the third of three equal names is the one removed",
         "[Incoming_1]\r\nName=x\r\nNodes=1\r\n[Incoming_2]\r\nName=x\r\nNodes=2\r\n"
         "[Incoming_3]\r\nName=x\r\nNodes=3\r\n",
         "[Incoming_1]\r\nName=x\r\nNodes=1\r\n[Incoming_2]\r\nName=x\r\nNodes=3\r\n",
         {"in ~ x 2>2 Nodes:2>3", "in - x 3>0"}},
        {"case is not a rename",
         text({"Город"}, {"out"}),
         text({"ГОРОД"}, {"OUT"}),
         {"in ~ Город 1>1 Name:Город>ГОРОД", "out ~ out 1>1 Name:out>OUT"}},
        {"Latin and Cyrillic letters that look alike differ",
         text({"A"}, {}),
         text({"А"}, {}),
         {"in - A 1>0", "in + А 0>1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summary(DiffConfigurationTexts(c.a, c.b)), c.expected) << c.name;
}

// Direction a moves from 1 to 2 and b from 2 to 3, so b's line in p is Masks_2 in the first text
// and Masks_3 in the second: DISABLED against z. The lines n belong to the added direction and are
// not reported.
TEST(DiffConfigurations, RoutesFollowTheMatchedPairsNotThePositions) {
    // An incoming direction inserted in front shifts every line of B's
    // tables by one; pairing by name finds no route changed but the one edited.
    const auto d = DiffConfigurationTexts(text({"a", "b"}, {"o:x,y", "p:-,-"}),
                                          text({"new", "a", "b"}, {"o:n,x,y", "p:n,-,z"}));
    // The added direction comes after the matched ones although it stands first in the second
    // text.
    EXPECT_EQ(summary(d), (std::vector<std::string>{"in ~ a 1>2", "in ~ b 2>3", "in + new 0>1",
                                                    "route b>p: DISABLED>z"}));
    // Stops the test here when the list is empty, since routes[0] below would then read past its
    // end.
    ASSERT_EQ(d.routes.size(), 1u);
    EXPECT_EQ(d.routes[0].incomingFrom, 2);
    EXPECT_EQ(d.routes[0].incomingTo, 3);
    EXPECT_EQ(d.routes[0].outgoingFrom, 2);
    EXPECT_EQ(d.routes[0].outgoingTo, 2);
}

TEST(SummarizeDifference, CountsDirectionsAndRoutesOpenedClosedAndRewritten) {
    struct Case {
        const char* name;
        std::string a;
        std::string b;
        // in +, in -, in ~, out +, out -, out ~, routes opened, closed, rewritten
        std::array<int, 9> expected;
    } cases[] = {
        {"same", text({"a"}, {"o:x"}), text({"a"}, {"o:x"}), {}},
        {"added, removed and moved directions",
         text({"a", "b"}, {"o:x,y", "p:x,y"}),
         text({"b", "a", "c"}, {"o:y,x,z"}),
         {1, 0, 2, 0, 1, 0, 0, 0, 0}},
        {"a route opened, one closed, one rewritten",
         text({"a", "b", "c"}, {"o:-,x,y"}),
         text({"a", "b", "c"}, {"o:x,-,z"}),
         {0, 0, 0, 0, 0, 0, 1, 1, 1}},
        {"a missing line is the default, allowed: closing it counts",
         text({"a", "b"}, {"o:x"}),
         text({"a", "b"}, {"o:x,-"}),
         {0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"opening a route to a missing line",
         text({"a", "b"}, {"o:x,-"}),
         text({"a", "b"}, {"o:x"}),
         {0, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        const DifferenceSummary s = SummarizeDifference(DiffConfigurationTexts(c.a, c.b));
        const std::array<int, 9> got = {s.incoming.added, s.incoming.removed, s.incoming.changed,
                                        s.outgoing.added, s.outgoing.removed, s.outgoing.changed,
                                        s.routesOpened,   s.routesClosed,     s.routesChanged};
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// With nothing on the left every direction is an addition, and the route a>o is left out because
// both of its ends are new.
TEST(DiffConfigurations, EmptyAgainstFull) {
    const auto d = DiffConfigurationTexts("", text({"a"}, {"o:x"}));
    EXPECT_EQ(summary(d), (std::vector<std::string>{"in + a 0>1", "out + o 0>1"}));
    EXPECT_FALSE(d.empty());
    EXPECT_TRUE(DiffConfigurationTexts("", "").empty());
}

}  // namespace
}  // namespace ats
