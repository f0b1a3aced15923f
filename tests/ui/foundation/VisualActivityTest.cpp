/*
 * Checks that ZB::VisualActivity runs its callback when the watched component or one of its
 * parents moves, hides or is detached, and stays quiet otherwise. Tree nests the watched component
 * three levels deep in a real window and counts the calls. The tests ask for at least one call,
 * not an exact number, so one change may be reported more than once.
 */
#include "WidgetTestSupport.h"

#include "ui/foundation/VisualActivity.h"

namespace TOV_UNITY_ID
{

using namespace widgettest;

namespace
{
struct Tree
{
    // window > outer > inner > watched
    DesktopWindow window{ 300, 200 };
    juce::Component outer, inner, watched;
    int calls = 0;
    std::unique_ptr<ZB::VisualActivity> activity;

    Tree()
    {
        outer.setBounds (10, 10, 200, 150);
        inner.setBounds (5, 5, 150, 100);
        watched.setBounds (5, 5, 50, 40);
        window.addAndMakeVisible (outer);
        outer.addAndMakeVisible (inner);
        inner.addAndMakeVisible (watched);
        // Created last, so the layout above is not counted.
        activity = std::make_unique<ZB::VisualActivity> (watched, [this]
                                                         { ++calls; });
    }

    // Ends the watcher while the watched component, its parents and the counter still exist.
    ~Tree() { activity.reset(); }
};
} // namespace

TEST (VisualActivity, DoesNotCallOnConstruction)
{
    Tree tree;
    // Confirms the starting state: visible at each level and inside a window on the desktop.
    EXPECT_TRUE (tree.watched.isShowing());
    EXPECT_EQ (tree.calls, 0);
}

TEST (VisualActivity, CallsOnChangesOfTheComponentAndEveryParent)
{
    struct Case
    {
        const char* what;
        std::function<void (Tree&)> change;
    };

    // Each change differs from the bounds set in Tree, since JUCE reports no move to the same
    // place. The last two only detach a component, which Tree still owns.
    const std::vector<Case> cases{
        { "watched moved", [] (Tree& t)
          { t.watched.setTopLeftPosition (20, 20); } },
        { "watched resized", [] (Tree& t)
          { t.watched.setSize (60, 45); } },
        { "watched hidden", [] (Tree& t)
          { t.watched.setVisible (false); } },
        { "parent moved", [] (Tree& t)
          { t.inner.setTopLeftPosition (8, 9); } },
        { "grandparent moved", [] (Tree& t)
          { t.outer.setTopLeftPosition (30, 25); } },
        { "parent hidden", [] (Tree& t)
          { t.inner.setVisible (false); } },
        { "grandparent hidden", [] (Tree& t)
          { t.outer.setVisible (false); } },
        { "window hidden", [] (Tree& t)
          { t.window.setVisible (false); } },
        { "removed from parent", [] (Tree& t)
          { t.inner.removeChildComponent (&t.watched); } },
        { "parent reparented", [] (Tree& t)
          { t.outer.removeChildComponent (&t.inner); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new Tree for each case keeps earlier changes out of the count.
        Tree tree;
        c.change (tree);
        EXPECT_GE (tree.calls, 1);
    }
}

TEST (VisualActivity, CallsWhenTheComponentGetsANativeWindow)
{
    juce::Component top, watched;
    top.setBounds (0, 0, 200, 100);
    watched.setBounds (10, 10, 50, 50);
    top.addAndMakeVisible (watched);
    int calls = 0;
    ZB::VisualActivity activity (watched, [&]
                                 { ++calls; });

    // Visible itself, but its top parent has no native window yet.
    EXPECT_FALSE (watched.isShowing());
    top.setVisible (true);
    top.addToDesktop (0);
    EXPECT_TRUE (watched.isShowing());
    EXPECT_GE (calls, 1);

    // Cleared so that the next check sees only calls from the change of window.
    calls = 0;
    DesktopWindow other;
    other.addAndMakeVisible (top); // leaves its own window for another one
    EXPECT_GE (calls, 1);
    // `other` is declared last and so destroyed first; top leaves it before that.
    other.removeChildComponent (&top);
}

TEST (VisualActivity, StaysQuietWhenNothingVisibleChanges)
{
    Tree tree;
    juce::Component sibling;
    tree.inner.addAndMakeVisible (sibling);
    // Clear of the watched component, which ends at (55, 45) in the same parent.
    sibling.setBounds (60, 60, 10, 10);
    tree.watched.repaint();
    tree.watched.setTopLeftPosition (tree.watched.getPosition()); // same place
    EXPECT_EQ (tree.calls, 0);
}

TEST (VisualActivity, DeletingTheWatcherStopsTheCalls)
{
    Tree tree;
    // Both changes below are of kinds that do cause calls while a watcher exists.
    tree.activity.reset();
    tree.watched.setTopLeftPosition (30, 30);
    tree.outer.setVisible (false);
    EXPECT_EQ (tree.calls, 0);
}
} // namespace TOV_UNITY_ID
