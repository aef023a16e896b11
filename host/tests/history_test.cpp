#include "History.hpp"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(History, UndoAndRedoRestoreWholeStates) {
    Project p;
    History h;
    Project s0 = p;
    p.name = "one";
    p.elements.push_back(Element{});
    h.Record("First", s0, p);
    Project s1 = p;
    p.markups.push_back(Markup{NewGuid(), "issue", {}, {}});
    h.Record("Second", s1, p);
    Project s2 = p;

    std::string name;
    ASSERT_TRUE(h.Undo(p, &name));
    EXPECT_EQ(name, "Second");
    EXPECT_EQ(p, s1);
    ASSERT_TRUE(h.Undo(p, &name));
    EXPECT_EQ(p, s0);
    EXPECT_FALSE(h.Undo(p));
    EXPECT_EQ(p, s0);
    ASSERT_TRUE(h.Redo(p, &name));
    EXPECT_EQ(name, "First");
    EXPECT_EQ(p, s1);
    ASSERT_TRUE(h.Redo(p));
    EXPECT_EQ(p, s2);
    EXPECT_FALSE(h.Redo(p));

    // A new step after an undo drops the undone step.
    ASSERT_TRUE(h.Undo(p));
    Project before = p;
    p.name = "other";
    h.Record("Third", before, p);
    EXPECT_FALSE(h.CanRedo());
    ASSERT_EQ(h.Steps().size(), 2u);
    EXPECT_EQ(h.Steps()[1].name, "Third");
}

// What the user looks at is no part of a step: a selection, a zoom and a view chosen after "Create Issue"
// stay when the issue is undone and redone, less what the restored project does not have.
TEST(History, UndoAndRedoLeaveTheSelectionZoomAndViewAsTheyAre) {
    Project p;
    const HostGuid wall = NewGuid(), slab = NewGuid(), plan = NewGuid(), section = NewGuid();
    p.elements = {Element{}, Element{}};
    p.elements[0].guid = wall;
    p.elements[1].guid = slab;
    p.navigator.push_back(NavigatorMap{2, NavigatorItem{NewGuid(), 0, "Views", "", {}, {}}});
    p.navigator[0].root.children = {NavigatorItem{plan, 2, "Plan", "", {}, {}},
                                    NavigatorItem{section, 2, "Section", "", {}, {}}};
    p.currentView = plan;
    p.selection = {wall};

    History h;
    Project before = p;
    p.markups.push_back(Markup{NewGuid(), "W-1", {wall}, {}});
    h.Record("Create Issue", before, p);
    const Project issued = p;

    // After the step the user selects and zooms to the slab and goes to the section.
    p.selection = {slab, wall};
    p.zoomedTo = {slab};
    p.currentView = section;
    ASSERT_TRUE(h.Undo(p));
    EXPECT_TRUE(p.markups.empty());
    EXPECT_EQ(p.selection, (std::vector<HostGuid>{slab, wall}));
    EXPECT_EQ(p.zoomedTo, std::vector<HostGuid>{slab});
    EXPECT_EQ(p.currentView, section);
    ASSERT_TRUE(h.Redo(p));
    EXPECT_EQ(p.markups, issued.markups);
    EXPECT_EQ(p.selection, (std::vector<HostGuid>{slab, wall}));
    EXPECT_EQ(p.zoomedTo, std::vector<HostGuid>{slab});
    EXPECT_EQ(p.currentView, section);

    // A step that added an element: undoing it drops the element from the selection and the zoom, and a
    // view that the restored project lacks gives way to the one it had.
    before = p;
    Element added;
    added.guid = NewGuid();
    p.elements.push_back(added);
    const HostGuid extra = NewGuid();
    p.navigator[0].root.children.push_back(NavigatorItem{extra, 2, "Extra", "", {}, {}});
    h.Record("Add", before, p);
    p.selection = {added.guid, slab};
    p.zoomedTo = {added.guid};
    p.currentView = extra;
    ASSERT_TRUE(h.Undo(p));
    EXPECT_EQ(p.selection, std::vector<HostGuid>{slab});
    EXPECT_TRUE(p.zoomedTo.empty());
    EXPECT_EQ(p.currentView, section);
}
