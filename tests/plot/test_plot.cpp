#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "tests/support/traced_system.h"

namespace orbit {
namespace {

using testing::Shown;

struct Point {
  float x, y;
};

class PlotTest : public testing::SystemTest {
 protected:
  static constexpr int16_t kColour = 4;

  // The images of one orbit point: everything shown after the point itself.
  std::vector<Point> Images(int16_t symmetry, float x, float y, float range = 22.0f) {
    sys_.settings.symmetry = symmetry;
    trace_.Clear();
    PlotPoint(sys_, x, y, kColour, range);
    EXPECT_FALSE(trace_.shown.empty());
    EXPECT_EQ(trace_.shown[0].x, x);
    EXPECT_EQ(trace_.shown[0].y, y);
    std::vector<Point> images;
    for (size_t i = 1; i < trace_.shown.size(); ++i) {
      images.push_back({trace_.shown[i].x, trace_.shown[i].y});
    }
    return images;
  }

  static void ExpectExactly(const std::vector<Point>& images, const std::vector<Point>& expected) {
    ASSERT_EQ(images.size(), expected.size());
    for (size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i].x, expected[i].x) << "image " << i + 1;
      EXPECT_EQ(images[i].y, expected[i].y) << "image " << i + 1;
    }
  }

  static void ExpectNear(const std::vector<Point>& images, const std::vector<Point>& expected,
                         float tolerance) {
    ASSERT_EQ(images.size(), expected.size());
    for (size_t i = 0; i < images.size(); ++i) {
      EXPECT_NEAR(images[i].x, expected[i].x, tolerance) << "image " << i + 1;
      EXPECT_NEAR(images[i].y, expected[i].y, tolerance) << "image " << i + 1;
    }
  }
};

TEST(ArcAngle, GivesThePolarAngleWithTheShortenedTurnConstants) {
  struct Case {
    float x, y, angle;
  };
  constexpr Case kExact[] = {
      {0.0f, 0.0f, 1.570796f},  // the origin counts as the positive y axis
      {0.0f, 2.0f, 1.570796f},
      {0.0f, -2.0f, 4.712388f},
      {-1.0f, 0.0f, 3.141592f},
      {3.0f, 0.0f, 0.0f},
      {1.0f, 1.0f, 0.7853982f},
      {1.0f, -1e-8f, 6.283184f},  // just below the x axis rounds up to the full turn
  };
  for (const Case& c : kExact) {
    EXPECT_EQ(ArcAngle(c.x, c.y), c.angle) << "(" << c.x << ", " << c.y << ")";
  }
  constexpr Case kNear[] = {
      {-1.0f, 1.0f, 2.356194f},  // half turn minus an eighth
      {-1.0f, -1.0f, 3.926990f},
      {1.0f, -1.0f, 5.497786f},
      {-3.0f, 4.0f, 2.214297f},
  };
  for (const Case& c : kNear) {
    EXPECT_NEAR(ArcAngle(c.x, c.y), c.angle, 1e-6f) << "(" << c.x << ", " << c.y << ")";
  }
}

struct PatternCase {
  int16_t symmetry;
  Point point;
  float range;
  std::vector<Point> images;
};

TEST_F(PlotTest, PatternSymmetriesAddTheirImagesInOrder) {
  const PatternCase kCases[] = {
      {1, {3, 4}, 22, {}},
      {20, {3, 4}, 22, {{-3, 4}}},
      {20, {0, 4}, 22, {{0, 4}}},  // on the mirror line: shown a second time
      {30, {3, 4}, 22, {{3, -4}}},
      {40, {3, -5}, 22, {{1.5f, -2.5f}}},
      {50, {22, 22}, 22, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},  // the corner
      {50, {3, -4}, 22, {{19, 18}, {-19, -18}, {18, -19}, {-18, 19}}},
      {60, {3, 4}, 22, {{-3, -4}, {-4, -3}, {4, 3}}},
      {60, {2, 2}, 22, {{-2, -2}, {-2, -2}, {2, 2}}},  // on the diagonal
      {80, {1, -2}, 22, {{1.2f, -2.4f}}},
      {80, {5, -10}, 22, {{6, -12}}},  // 1.2f * 5 lies exactly halfway: to the even single
      {90, {20, -20}, 22, {{10, -10}, {2, -2}}},
      {90, {-21, 19}, 22, {{-10.5f, 9.5f}, {-3, 1}}},  // -25 rem 22 keeps its sign
      {90, {4.6f, -4.6f}, 5, {{2.3f, -2.3f}, {1, -1}}},
      {90, {5, -2.5f}, 6, {{2.5f, -1.25f}, {0, -3}}},
      {90, {0.9f, -0.7f}, 1, {{0.45f, -0.35f}, {0, 0}}},  // R = 1: always the origin
      {100, {10, -5}, 22, {{2, -1}, {8, -4}, {4, -2}, {6, -3}}},
      {15, {3, 4}, 22, {}},  // no key sets it: nothing added
  };
  for (const PatternCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "symmetry " << c.symmetry << " at (" << c.point.x << ", "
                                      << c.point.y << "), range " << c.range);
    ExpectExactly(Images(c.symmetry, c.point.x, c.point.y, c.range), c.images);
  }
}

// The copy is shifted by u r / 5 - r / 10 on x and v r / 5 - r / 10 on y,
// with the two random values drawn after the point itself has been shown.
TEST_F(PlotTest, JitteredCopyUsesTheNextTwoRandomValues) {
  const std::vector<float> r = FreshRandoms(5);
  auto jittered = [](float u, float point, float range) {
    const float d = static_cast<float>(static_cast<long double>(u) * range / 5.0f);
    return static_cast<float>(d - static_cast<long double>(range) / 10.0f + point);
  };

  // Music off: the copy takes the first two values, and no more are drawn.
  std::vector<Point> images = Images(70, 0, 0);
  ExpectExactly(images, {{jittered(r[0], 0, 22), jittered(r[1], 0, 22)}});
  for (const Point& p : images) {
    EXPECT_GE(p.x, -2.2f);
    EXPECT_LT(p.x, 2.2f);
    EXPECT_GE(p.y, -2.2f);
    EXPECT_LT(p.y, 2.2f);
  }
  EXPECT_EQ(sys_.console.Random(), r[2]);
}

TEST_F(PlotTest, JitteredCopyDrawsAfterThePointHasSounded) {
  const std::vector<float> r = FreshRandoms(5);
  sys_.settings.musicOn = 1.0f;
  const std::vector<Point> images = Images(70, 1, -1, 5);
  ASSERT_EQ(images.size(), 1u);
  // The point's own note output takes r[0]; the copy's shifts r[1] and r[2].
  const float dx = static_cast<float>(static_cast<long double>(r[1]) * 5 / 5.0f);
  const float dy = static_cast<float>(static_cast<long double>(r[2]) * 5 / 5.0f);
  EXPECT_EQ(images[0].x, static_cast<float>(dx - 0.5L + 1));
  EXPECT_EQ(images[0].y, static_cast<float>(dy - 0.5L - 1));
  EXPECT_EQ(sys_.console.Random(), r[4]);  // and the copy's note output r[3]
}

struct RotationCase {
  const char* name;
  int16_t order;
  Point point;
  std::vector<Point> images;
  float tolerance;  // the shortened turn constant leaves an error that grows with the radius
};

TEST_F(PlotTest, RotationalImagesLieOnTheCircleThroughThePoint) {
  const RotationCase kCases[] = {
      {"order 4 from (1, 1)", 4, {1, 1}, {{-1, 1}, {-1, -1}, {1, -1}}, 1e-6f},
      {"order 3 from (3, 0)", 3, {3, 0}, {{-1.5f, 2.598076f}, {-1.5f, -2.598076f}}, 5e-6f},
      {"order 2 from (0, -2)", 2, {0, -2}, {{0, 2}}, 2e-6f},
  };
  for (const RotationCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectNear(Images(c.order, c.point.x, c.point.y), c.images, c.tolerance);
  }
}

TEST_F(PlotTest, RotationalImagesAreExactWhereTheAngleWraps) {
  // (-1, 0): 3.141592 plus the step 3.141592 is exactly the full turn,
  // which wraps to 0, so the image is (1, 0) exactly.
  ExpectExactly(Images(2, -1, 0), {{1, 0}});
  // The origin has radius 0: every image is the origin itself.
  ExpectExactly(Images(5, 0, 0), {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
}

TEST_F(PlotTest, EveryOrderAddsOneImageFewerThanItsOrder) {
  const float radius = std::hypot(3.0f, 4.0f);
  for (int16_t order = 2; order <= 10; ++order) {
    SCOPED_TRACE(order);
    const std::vector<Point> images = Images(order, 3, 4);
    ASSERT_EQ(images.size(), static_cast<size_t>(order - 1));
    float previous = ArcAngle(3, 4);
    for (const Point& p : images) {
      EXPECT_NEAR(std::hypot(p.x, p.y), radius, 1e-5f);
      const float angle = ArcAngle(p.x, p.y);
      float step = angle - previous;
      if (step < 0) step += 6.283184f;
      EXPECT_NEAR(step, 6.283184f / order, 2e-5f);
      previous = angle;
    }
  }
}

// A symmetry key handled while the second image sounds: the number of images
// stays, the step of the rest follows the new order.
TEST_F(PlotTest, OrderChangedWhileAnImageSoundsChangesOnlyTheStep) {
  sys_.settings.musicOn = 1.0f;
  platform_.AddKeys("+2 3");  // the point and the first image find no key
  const std::vector<Point> images = Images(5, 1, 0);
  EXPECT_EQ(sys_.settings.symmetry, 3);
  EXPECT_EQ(sys_.settings.restartOrbit, 1.0f);
  ASSERT_EQ(images.size(), 4u);
  const double fifth = 6.283184 / 5, third = 6.283184 / 3;
  const double angles[] = {fifth, 2 * fifth, 2 * fifth + third, 2 * fifth + 2 * third - 6.283184};
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_NEAR(images[i].x, std::cos(angles[i]), 1e-5) << "image " << i + 1;
    EXPECT_NEAR(images[i].y, std::sin(angles[i]), 1e-5) << "image " << i + 1;
  }
}

TEST_F(PlotTest, SymmetryKeyWhileThePointSoundsGivesItTheNewImages) {
  sys_.settings.musicOn = 1.0f;
  platform_.AddKeys("@");  // mirror in the y axis
  ExpectExactly(Images(1, 3, 4), {{-3, 4}});
  EXPECT_EQ(sys_.settings.symmetry, 20);
}

// Each point and image is set white, sounded while white, then set to its colour.
TEST_F(PlotTest, EveryImageShowsWhiteWhileItsNotesPlay) {
  sys_.settings.musicOn = 1.0f;
  Images(90, 20, -20);
  ASSERT_EQ(trace_.shown.size(), 3u);
  for (const Shown& shown : trace_.shown) {
    SCOPED_TRACE(::testing::Message() << "(" << shown.x << ", " << shown.y << ")");
    EXPECT_EQ(shown.notes.size(), 2u);
    for (int16_t pixel : shown.pixelsDuringNotes) EXPECT_EQ(pixel, 15);
    EXPECT_EQ(sys_.console.ReadPixel(shown.x, shown.y), kColour);
    EXPECT_EQ(shown.colour, kColour);
  }
  // The last one sounded is the folded copy.
  EXPECT_EQ(Text(27, 65, 14), "x =   2.000000");
  EXPECT_EQ(Text(28, 65, 14), "y =  -2.000000");
}

TEST_F(PlotTest, MusicOffDrawsWithoutSounding) {
  for (const float musicOn : {0.0f, 0.5f}) {  // only exactly 1.0 means on
    SCOPED_TRACE(musicOn);
    sys_.settings.musicOn = musicOn;
    const uint64_t polls = platform_.poll_count();
    const std::vector<Point> images = Images(100, 10, -5);
    EXPECT_EQ(images.size(), 4u);
    EXPECT_TRUE(trace_.notes.empty());
    EXPECT_EQ(platform_.poll_count(), polls);  // the note output polls; it never ran
    for (const Shown& shown : trace_.shown) {
      EXPECT_EQ(sys_.console.ReadPixel(shown.x, shown.y), kColour);
    }
  }
}

TEST_F(PlotTest, MusicKeyTakesEffectFromTheNextImage) {
  sys_.settings.musicOn = 1.0f;
  platform_.AddKeys("+1 M");  // handled after the first image's notes
  Images(100, 10, -5);
  ASSERT_EQ(trace_.shown.size(), 5u);
  EXPECT_EQ(trace_.shown[0].notes.size(), 2u);
  EXPECT_EQ(trace_.shown[1].notes.size(), 2u);
  for (size_t i = 2; i < 5; ++i) EXPECT_TRUE(trace_.shown[i].notes.empty()) << i;
  EXPECT_EQ(sys_.settings.musicOn, 0.0f);
}

TEST_F(PlotTest, NoSymmetrySoundsThePointOnce) {
  sys_.settings.musicOn = 1.0f;
  EXPECT_TRUE(Images(1, 3, 4).empty());
  EXPECT_EQ(trace_.notes.size(), 2u);
  EXPECT_EQ(sys_.console.ReadPixel(3, 4), kColour);
}

}  // namespace
}  // namespace orbit
