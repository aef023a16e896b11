/*
 * Records two named changes to a Project, walks them back and forward through History, then
 * records a third, comparing the whole Project with copies saved along the way.
 */
#include "History.hpp"

#include <gtest/gtest.h>

using namespace pelmora;

TEST(History, UndoAndRedoRestoreWholeStates) {
    Project p;
    History h;
    Project s0 = p;
    p.name = "one";
    p.selection.push_back(NewGuid());
    // Record takes the state before the change and the state after it, so the first copy has to be
    // made before p is edited.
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
