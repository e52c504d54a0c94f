/*
 * Lets automation clients drive the jewel case insert: its view, the objects on each page, single
 * objects and fonts. Each dispatch map ties names to lambdas that cast the object back to its
 * class, check the arguments and then act on the view or the insert. Font properties apart, a call
 * first goes through BeginCall, which brings up the jewel tab and fails when the view is not the
 * active one; the collection adds a test of its page, and a single object finds itself again in
 * the insert's lists. Lengths are scaled by the view's unit factor.
 */
#include "apps/discforge/automation/auto_jewel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "apps/discforge/automation/auto_common.h"
#include "apps/discforge/automation/auto_document.h"
#include "apps/discforge/commands/command_ids.h"
#include "apps/discforge/jewelcase/qt/qt_draw_context.h"
#include "apps/discforge/jewelcase/view/jewel_exchange.h"
#include "apps/discforge/jewelcase/view/jewel_ruler.h"
#include "apps/discforge/jewelcase/view/jewel_track_list.h"
#include "apps/discforge/jewelcase/view/jewel_view.h"
#include "apps/discforge/jewelcase/view/jewel_zoom_dlg.h"
#include "apps/discforge/shell/cdwriter_app.h"
#include "apps/discforge/shell/main_frame.h"
#include "model/jewel/jewel_doc.h"
#include "model/jewel/jewel_picture.h"

namespace discforge::automation {

using jewel::CJewelDoc;
using jewel::CJewelObject;
using jewel::CJewelView;
using jewel::JewelExchange;
using ObjectList = CJewelDoc::ObjectList;

namespace {

constexpr unsigned kJewelTabCommand = ID_VIEW_JEWEL_CASE;
// What a font can take: the heights and weights a font can be made with.
constexpr std::int64_t kLargestFontHeight = 100000;
constexpr int kHeaviestWeight = 1000;
// The two factors are reciprocals: 10 points are 35.27 height units, and 35.27 units are 10 points
// again. Rounding is dealt with in the Size setter.
constexpr double kPointsToHeight = 3.5277777777777777, kHeightToPoints = 0.28346456692913385;

// These casts are unchecked. They hold because each class hands out its own dispatch map, so `s`
// is an object of that class; a lambda moved to another class's map needs the matching cast.
CAutoJewelView& JV(CAutoObject& s) { return static_cast<CAutoJewelView&>(s); }
CAutoJewelObjects& JC(CAutoObject& s) { return static_cast<CAutoJewelObjects&>(s); }
CAutoJewelObject& JO(CAutoObject& s) { return static_cast<CAutoJewelObject&>(s); }
CAutoFont& F(CAutoObject& s) { return static_cast<CAutoFont&>(s); }

// A length in the user's unit into the insert: v x f truncated toward zero; a value the insert
// cannot hold is 11033.
std::int32_t ToInsert(double v, int f) {
  // With a factor of 100, 2.559 gives 255 and -0.009 gives 0. The range is tested while the value
  // is still a double, because converting one that int32 cannot hold is undefined; NaN and
  // infinity fail the isfinite test.
  const double scaled = std::trunc(v * f);
  if (!std::isfinite(scaled) || scaled < std::numeric_limits<std::int32_t>::min() ||
      scaled > std::numeric_limits<std::int32_t>::max())
    ThrowAutoError(11033);
  return std::int32_t(scaled);
}

// A font argument: a font object of this server, else 11033.
CAutoFont& FontArgument(const Variant& v) {
  auto* font = FromDispatch<CAutoFont>(v);
  if (!font) ThrowAutoError(11033);
  return *font;
}

bool Holds(const ObjectList& list, const platform::CObject* obj) {
  // Compares addresses only and never looks into `obj`.
  return std::any_of(list.begin(), list.end(), [obj](const auto& p) { return p.get() == obj; });
}

CJewelObject* FindId(ObjectList& list, const std::string& id) {
  // Items that are not a CJewelObject are passed over. The first match in list order wins; the
  // list keeps ownership of what is returned.
  for (auto& item : list)
    if (auto* o = dynamic_cast<CJewelObject*>(item.get()); o && o->m_strObjectID == id) return o;
  return nullptr;
}

void MarkModified(CJewelDoc& doc) {
  // An insert may have no layout document; there is no modified flag to set then.
  if (doc.m_pLayoutDoc) doc.m_pLayoutDoc->SetModifiedFlag();
}

// Calls this one view's update handler directly, so no other view is told, unlike the
// UpdateAllViews calls made for the artist and the title.
void RepaintRulers(CJewelView& view) { view.OnUpdate(nullptr, jewel::kHintRulers, nullptr); }

}  // namespace

bool CanCreateFont(const jewel::LogFont& lf) {
  // The height is widened first, because the absolute value of the smallest int32 does not fit in
  // 32 bits. Zero and negative heights pass: -100000 is accepted, 100001 is not.
  return std::llabs(std::int64_t(lf.lfHeight)) <= kLargestFontHeight && lf.lfWeight >= 0 &&
         lf.lfWeight <= kHeaviestWeight;
}

void RegisterJewelViewObject(shell::CCDWriterApp* app) {
  // A null application takes the factory away again. The lambda below keeps the bare `app`
  // pointer, so this has to happen before the application is destroyed.
  if (!app) {
    CAutoDocument::SetViewObject("CJewelView", nullptr);
    return;
  }
  CAutoDocument::SetViewObject("CJewelView", [app]() -> Ref<CAutoObject> {
    // Frame and view are looked up when a client asks, not at registration, so a frame made later
    // is found. The cast guards the fixed index 3: no frame, or another kind of view there, gives
    // an empty reference.
    shell::CMainFrame* frame = app->mainFrame();
    auto* view = frame ? dynamic_cast<CJewelView*>(frame->tabViewBar()->view(3)) : nullptr;
    return view ? Ref<CAutoObject>(CAutoJewelView::Of(*view).get()) : Ref<CAutoObject>();
  });
}

// ---- CAutoFont

const DispatchMap& CAutoFont::dispatchMap() const {
  // Built once on first use and shared by all fonts, so the lambdas hold no object and receive it
  // as `s`. The helpers are captured by value because they are locals of this builder and are gone
  // by the time a property is called.
  static const DispatchMap map = [] {
    // Every setter ends with the font test; the value stays even when it fails.
    auto tested = [](CAutoObject& s) {
      if (!CanCreateFont(F(s).m_attr.m_lf)) ThrowAutoError(11019);
    };
    // The explicit reference return type matters: with plain `auto` deduction the helper would
    // return a copy, and the setters would write to that copy instead of the font.
    auto lf = [](CAutoObject& s) -> jewel::LogFont& { return F(s).m_attr.m_lf; };
    DispatchMap m;
    m.property(
         "FontColor", VT_I4, [](CAutoObject& s, Args&) { return Variant::I4(std::int32_t(F(s).m_attr.m_crText)); },
         [tested](CAutoObject& s, const Variant& v) {
           F(s).m_attr.m_crText = std::uint32_t(v.i4());
           tested(s);
         })
        .property(
            "Size", VT_I4,
            [lf](CAutoObject& s, Args&) {
              // The sign of the height is dropped and the result is cut toward zero, so a height
              // of 43 is 12.19 points and reads as 12.
              const double h = double(std::llabs(std::int64_t(lf(s).lfHeight)));
              return Variant::I4(std::int32_t(h * kHeightToPoints));
            },
            [lf, tested](CAutoObject& s, const Variant& v) {
              const std::int64_t a = std::llabs(std::int64_t(v.i4()));
              // 12 points give trunc(42.33) + 1 = 43. Without the added unit, 42 would read back
              // as 11. Zero stays zero, and a negative size is taken as its absolute value.
              const double height = std::trunc(double(a) * kPointsToHeight) + (a != 0 ? 1 : 0);
              // Two limits apply in turn. A height int32 cannot hold is refused before the store;
              // one that fits but passes 100000 is stored and then reported as 11019 by the font
              // test.
              if (height > std::numeric_limits<std::int32_t>::max()) ThrowAutoError(11033);
              lf(s).lfHeight = std::int32_t(height);
              tested(s);
            })
        .property(
            "BackgroundColor", VT_I4,
            [](CAutoObject& s, Args&) { return Variant::I4(std::int32_t(F(s).m_attr.m_crBackground)); },
            [tested](CAutoObject& s, const Variant& v) {
              F(s).m_attr.m_crBackground = std::uint32_t(v.i4());
              tested(s);
            })
        .property(
            "RotationAngle", VT_I4, [lf](CAutoObject& s, Args&) { return Variant::I4(lf(s).lfEscapement / 10); },
            [lf, tested](CAutoObject& s, const Variant& v) {
              const int r = v.i4();
              // The escapement counts tenths of a degree, so 90 is stored as 900. Other angles are
              // refused before the store, and the font keeps the one it had.
              if (r != 0 && r != 90 && r != 180 && r != 270) ThrowAutoError(11033);
              lf(s).lfEscapement = r * 10;
              tested(s);
            })
        .property(
            "Weight", VT_I4, [lf](CAutoObject& s, Args&) { return Variant::I4(lf(s).lfWeight); },
            [lf, tested](CAutoObject& s, const Variant& v) {
              lf(s).lfWeight = v.i4();
              tested(s);
            })
        .property(
            "FaceName", VT_BSTR, [lf](CAutoObject& s, Args&) { return Variant::Bstr(lf(s).faceName()); },
            [lf, tested](CAutoObject& s, const Variant& v) {
              // The field holds 31 bytes and the terminator.
              if (v.bstr().size() >= jewel::LogFont::kFaceSize) ThrowAutoError(11033);
              lf(s).setFaceName(v.bstr());
              tested(s);
            })
        .property(
            "Bold", VT_BOOL, [lf](CAutoObject& s, Args&) { return Variant::Bool(lf(s).lfWeight >= 600); },
            [lf, tested](CAutoObject& s, const Variant& v) {
              // Bold and Weight share one field. Switching bold off gives 400 even where the
              // weight was 300, and a Weight of 600 or more reads as bold.
              lf(s).lfWeight = v.boolVal() ? 700 : 400;
              tested(s);
            })
        .property(
            "Italic", VT_BOOL, [lf](CAutoObject& s, Args&) { return Variant::Bool(lf(s).lfItalic != 0); },
            [lf, tested](CAutoObject& s, const Variant& v) {
              lf(s).lfItalic = v.boolVal() ? 1 : 0;
              tested(s);
            })
        .property(
            "Transparent", VT_BOOL,
            [](CAutoObject& s, Args&) { return Variant::Bool(F(s).m_attr.m_bTransparent != 0); },
            [tested](CAutoObject& s, const Variant& v) {
              F(s).m_attr.m_bTransparent = v.boolVal() ? 1 : 0;
              tested(s);
            });
    return m;
  }();
  return map;
}

// ---- CAutoJewelView

Ref<CAutoJewelView> CAutoJewelView::Of(CJewelView& view) {
  return ObjectOfView<CAutoJewelView>(view, [&] { return new CAutoJewelView(&view); });
}

CJewelView& CAutoJewelView::BeginCall() {
  // The view pointer may already be null, and a view outside a main frame cannot be brought to the
  // front; both end in 11035.
  auto* frame = m_pJewelView ? dynamic_cast<shell::CMainFrame*>(m_pJewelView->window()) : nullptr;
  if (!frame) ThrowAutoError(11035);
  frame->executeCommand(kJewelTabCommand);
  // The pointer is tested a second time because the command just run may have closed the view. The
  // error also covers a tab that did not come to the front and a view without an insert.
  if (!m_pJewelView || frame->GetActiveView() != m_pJewelView.data() || !m_pJewelView->GetJewelDoc())
    ThrowAutoError(11035);
  return *m_pJewelView;
}

// The dereference relies on BeginCall, which has just made sure that the view has an insert.
CJewelDoc& CAutoJewelView::Insert() { return *BeginCall().GetJewelDoc(); }

const DispatchMap& CAutoJewelView::dispatchMap() const {
  static const DispatchMap map = [] {
    using Color = std::uint32_t CJewelDoc::*;
    // A pointer to member lets one pair of lambdas serve all the colour properties; a new colour
    // needs only another call of this helper.
    auto color = [](DispatchMap& m, const char* name, Color member) {
      m.property(
          name, VT_I4, [member](CAutoObject& s, Args&) { return Variant::I4(std::int32_t(JV(s).Insert().*member)); },
          [member](CAutoObject& s, const Variant& v) {
            CJewelView& view = JV(s).BeginCall();
            // Guarded hands back what its lambda returns, so setters, which have nothing to
            // report, end theirs with a dummy 0, while methods return an empty Variant.
            Guarded([&] {
              view.GetJewelDoc()->*member = std::uint32_t(v.i4());
              MarkModified(*view.GetJewelDoc());
              view.canvas()->update();
              return 0;
            });
          });
    };
    using Origin = jewel::Point CJewelDoc::*;
    auto setMargin = [](Origin origin, int page) {
      return [origin, page](CAutoObject& s, Args& a) {
        CJewelView& view = JV(s).BeginCall();
        // NaN slips past this sign test but is refused by ToInsert. Both coordinates are converted
        // before anything changes, so a bad second one leaves the page as it was.
        if (a[0].r8() < 0 || a[1].r8() < 0) ThrowAutoError(11033);
        const int f = view.GetUnitFactor();
        const std::int32_t nx = ToInsert(a[0].r8(), f), ny = ToInsert(a[1].r8(), f);
        return Guarded([&] {
          CJewelDoc& doc = *view.GetJewelDoc();
          jewel::Point& at = doc.*origin;
          // The page's objects move by the new origin less the old one, so this must come before
          // `at` is overwritten. Going from x 100 to 250 shifts them by 150; in the other order
          // the shift would be 0.
          view.OffsetPageObjects(page, nx - at.x, ny - at.y);
          at = {nx, ny};
          MarkModified(doc);
          view.canvas()->update();
          return Variant();
        });
      };
    };
    // The back origin reads back in whole units (the quotient cut toward zero); the others exactly.
    auto getMargin = [](Origin origin, bool wholeUnits) {
      return [origin, wholeUnits](CAutoObject& s, Args& a) {
        CJewelView& view = JV(s).BeginCall();
        const int f = view.GetUnitFactor();
        const jewel::Point at = view.GetJewelDoc()->*origin;
        // With a factor of 100, a stored 250 reads as 2.0 in whole units, where the integer
        // division comes before the conversion, and as 2.5 otherwise.
        const auto inUnits = [&](int n) { return wholeUnits ? double(n / f) : double(n) / f; };
        *a[0].ref() = Variant::R8(inUnits(at.x));
        *a[1].ref() = Variant::R8(inUnits(at.y));
        return Variant();
      };
    };
    auto collection = [](int page) {
      return [page](CAutoObject& s, Args&) {
        JV(s).BeginCall();
        // The collection is given a reference to this view object and a page number, not the
        // page's list, which it looks up anew on each use.
        return Variant::Dispatch(NewObject<CAutoJewelObjects>(Ref<CAutoJewelView>(&JV(s)), page));
      };
    };
    using Font = jewel::LogFont CJewelDoc::*;
    auto defaultFont = [](Font member) {
      return [member](CAutoObject& s, Args& a) {
        CJewelDoc& doc = JV(s).Insert();
        // Only the font description is taken over; the colours and the transparency set on the
        // font object have no effect here.
        doc.*member = FontArgument(a[0]).m_attr.m_lf;
        return Variant();
      };
    };
    auto command = [](CAutoObject& s, void (CJewelView::*handler)()) {
      CJewelView& view = JV(s).BeginCall();
      return Guarded([&] {
        (view.*handler)();
        return Variant();
      });
    };

    DispatchMap m;
    m.property(
        "ZoomFactor", VT_I2,
        [](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(JV(s).BeginCall().GetZoomPercent())); },
        [](CAutoObject& s, const Variant& v) {
          CJewelView& view = JV(s).BeginCall();
          const int z = v.i2();
          // Tested before the view is touched, so a refused value leaves the zoom alone.
          if (z > jewel::kZoomMax || z < jewel::kZoomMin) ThrowZoomOutOfRange(jewel::kZoomMin, jewel::kZoomMax);
          Guarded([&] {
            // The scroll sizes follow from the zoom and are worked out after it is set. The rulers
            // are widgets apart from the canvas and need their own repaint.
            view.SetZoomPercent(z);
            view.RecalcScrollSizes();
            view.canvas()->update();
            RepaintRulers(view);
            return 0;
          });
        });
    m.property(
        "ArtistName", VT_BSTR,
        [](CAutoObject& s, Args&) {
          CJewelDoc& doc = JV(s).Insert();
          // Without a layout document the name reads as an empty string, whereas the setter raises
          // 11032, having nowhere to put it.
          return Variant::Bstr(doc.m_pLayoutDoc ? doc.m_pLayoutDoc->GetArtistName() : std::string());
        },
        [](CAutoObject& s, const Variant& v) {
          CJewelDoc& doc = JV(s).Insert();
          if (!doc.m_pLayoutDoc) ThrowAutoError(11032);
          doc.m_pLayoutDoc->SetArtistName(TextArgument(v.bstr(), kDiscTitleChars));
          // The name belongs to the layout document, so all of its views are told, not just this
          // one.
          doc.m_pLayoutDoc->UpdateAllViews(jewel::kHintDiscInfo, nullptr);
        });
    m.property(
        "DiscTitle", VT_BSTR,
        [](CAutoObject& s, Args&) {
          CJewelDoc& doc = JV(s).Insert();
          return Variant::Bstr(doc.m_pLayoutDoc ? doc.m_pLayoutDoc->GetDiscTitle() : std::string());
        },
        [](CAutoObject& s, const Variant& v) {
          CJewelDoc& doc = JV(s).Insert();
          // As for the artist: reading without a layout document gives an empty string, writing is
          // an error.
          if (!doc.m_pLayoutDoc) ThrowAutoError(11032);
          doc.m_pLayoutDoc->SetDiscTitle(TextArgument(v.bstr(), kDiscTitleChars));
          doc.m_pLayoutDoc->UpdateAllViews(jewel::kHintDiscInfo, nullptr);
        });
    color(m, "DiscColor", &CJewelDoc::m_crDiscPrinter);
    m.property(
        "Units", VT_I2, [](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(JV(s).BeginCall().m_nUnits)); },
        [](CAutoObject& s, const Variant& v) {
          CJewelView& view = JV(s).BeginCall();
          Guarded([&] {
            view.SetUnits(v.i2());
            return 0;
          });
        });
    color(m, "BackCoverColor", &CJewelDoc::m_crBackCover);
    color(m, "FrontCoverColor", &CJewelDoc::m_crFrontCover);
    color(m, "InsideJacketColor", &CJewelDoc::m_crInsideJacket);
    m.method("SetFrontMargin", VT_EMPTY, {VT_R8, VT_R8}, setMargin(&CJewelDoc::m_ptFrontOrigin, CJewelDoc::kFront))
        .method("SetBackMargin", VT_EMPTY, {VT_R8, VT_R8}, setMargin(&CJewelDoc::m_ptBackOrigin, CJewelDoc::kBack))
        .method("SetDiscMargin", VT_EMPTY, {VT_R8, VT_R8}, setMargin(&CJewelDoc::m_ptDiscOrigin, CJewelDoc::kDisc))
        .method("SetDiscRadius", VT_EMPTY, {VT_R8, VT_R8},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JV(s).BeginCall();
                  // The factor is a double here and the radii are not truncated, unlike the
                  // margins: with a factor of 100, 2.555 becomes 255.5.
                  const double f = view.GetUnitFactor();
                  const double inner = a[0].r8() * f, outer = a[1].r8() * f;
                  // A radius longer than the sheet cannot be drawn.
                  auto fits = [](double r) { return std::isfinite(r) && r >= 0 && r <= jewel::kSheetLong; };
                  // Both radii are checked before either is stored, so a bad outer radius does not
                  // leave a new inner one behind.
                  if (!fits(inner) || !fits(outer)) ThrowAutoError(11033);
                  view.m_dInnerRadius = inner;
                  view.m_dOuterRadius = outer;
                  MarkModified(*view.GetJewelDoc());
                  view.canvas()->update();
                  return Variant();
                })
        .method("GetFrontMargin", VT_EMPTY, {VT_BYREF | VT_R8, VT_BYREF | VT_R8},
                getMargin(&CJewelDoc::m_ptFrontOrigin, false))
        .method("GetBackMargin", VT_EMPTY, {VT_BYREF | VT_R8, VT_BYREF | VT_R8},
                getMargin(&CJewelDoc::m_ptBackOrigin, true))
        .method("GetDiscMargin", VT_EMPTY, {VT_BYREF | VT_R8, VT_BYREF | VT_R8},
                getMargin(&CJewelDoc::m_ptDiscOrigin, false))
        .method("GetDiscRadius", VT_EMPTY, {VT_BYREF | VT_R8, VT_BYREF | VT_R8},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JV(s).BeginCall();
                  const double f = view.GetUnitFactor();
                  *a[0].ref() = Variant::R8(view.m_dInnerRadius / f);
                  *a[1].ref() = Variant::R8(view.m_dOuterRadius / f);
                  return Variant();
                })
        .method("GetFrontObjects", VT_DISPATCH, {}, collection(CJewelDoc::kFront))
        .method("GetBackObjects", VT_DISPATCH, {}, collection(CJewelDoc::kBack))
        .method("GetDiscObjects", VT_DISPATCH, {}, collection(CJewelDoc::kDisc))
        .method("ShowRuler", VT_EMPTY, {VT_BOOL},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JV(s).BeginCall();
                  const bool show = a[0].boolVal();
                  return Guarded([&] {
                    // One switch serves both rulers and the corner box. The flags are the view's
                    // own record; the widgets, which can be null, are shown or hidden to match.
                    view.m_bVertRuler = view.m_bHorzRuler = show ? 1 : 0;
                    for (QWidget* w : {static_cast<QWidget*>(view.vertRuler()), static_cast<QWidget*>(view.horzRuler()),
                                       static_cast<QWidget*>(view.cornerBox())})
                      if (w) w->setVisible(show);
                    view.canvas()->update();
                    RepaintRulers(view);
                    return Variant();
                  });
                })
        .method("Print", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  CJewelView& view = JV(s).BeginCall();
                  return Guarded([&] {
                    // Cleared first, so that a preview flag left set does not carry over into a
                    // real print.
                    view.m_bPrintPreview = 0;
                    view.printing().OnFilePrint();
                    return Variant();
                  });
                })
        .method("TextOneColumn", VT_EMPTY, {VT_BOOL},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JV(s).BeginCall();
                  return Guarded([&] {
                    view.trackList().SetColumns(a[0].boolVal());
                    return Variant();
                  });
                })
        .method("SwitchCover", VT_EMPTY, {VT_I2},
                [command](CAutoObject& s, Args& a) {
                  // Called ahead of the switch so that a missing view is reported as 11035 even
                  // when the page number is bad too. `command` goes through BeginCall once more.
                  JV(s).BeginCall();
                  switch (a[0].i2()) {
                    case 0: return command(s, &CJewelView::OnPageJewelFront);
                    case 1: return command(s, &CJewelView::OnPageJewelBack);
                    case 2: return command(s, &CJewelView::OnPageDiscPrinter);
                    default: ThrowAutoError(11033);
                  }
                })
        .method("GetNewFont", VT_DISPATCH, {},
                [](CAutoObject& s, Args&) {
                  // The new font does not depend on the view, yet the call still fails with 11035
                  // when the view is gone, like the other methods here.
                  JV(s).BeginCall();
                  return Variant::Dispatch(NewObject<CAutoFont>());
                })
        .method("SetDefaultArtistFont", VT_EMPTY, {VT_DISPATCH}, defaultFont(&CJewelDoc::m_lfArtist))
        .method("SetDefaultTitleFont", VT_EMPTY, {VT_DISPATCH}, defaultFont(&CJewelDoc::m_lfTitle))
        .method("SetDefaultBoxEdgeFont", VT_EMPTY, {VT_DISPATCH}, defaultFont(&CJewelDoc::m_lfBoxEdge))
        .method("SetDefaultTrackFont", VT_EMPTY, {VT_DISPATCH}, defaultFont(&CJewelDoc::m_lfTrack));
    return m;
  }();
  return map;
}

// ---- CAutoJewelObjects

CJewelView& CAutoJewelObjects::BeginCall() {
  CJewelView& view = view_->BeginCall();
  // The page number was fixed when the collection was made. List uses it as an index, so it has to
  // be tested before any list is picked.
  if (m_nPage < CJewelDoc::kFront || m_nPage > CJewelDoc::kDisc) ThrowAutoError(11024);
  return view;
}

ObjectList& CAutoJewelObjects::List() {
  CJewelDoc& doc = *BeginCall().GetJewelDoc();
  // The order of this array must match the values of the page constants, because m_nPage indexes
  // it directly. BeginCall's range test runs first and is what bounds that index.
  ObjectList* lists[] = {&doc.m_frontList, &doc.m_backList, &doc.m_discList};
  return *lists[m_nPage];
}

std::int32_t CAutoJewelObjects::EnumCount() { return std::int32_t(List().size()); }

Ref<CAutoObject> CAutoJewelObjects::EnumItem(std::int32_t n) {
  // `n` counts from zero in the list as it is now, so removing an object during an enumeration
  // shifts the later ones down. A negative index, one past the end or an item that is not a
  // CJewelObject gives 11025.
  ObjectList& list = List();
  auto* o = n >= 0 && std::size_t(n) < list.size() ? dynamic_cast<CJewelObject*>(list[std::size_t(n)].get()) : nullptr;
  if (!o) ThrowAutoError(11025);
  return NewObject<CAutoJewelObject>(o, Ref<CAutoJewelObjects>(this));
}

Ref<CAutoObject> CAutoJewelObjects::Item(const std::string& id) {
  if (id.empty()) {
    // Run even though the call is bound to fail, so that a missing view is reported before the
    // empty id.
    BeginCall();
    ThrowAutoError(11033);
  }
  CJewelObject* o = FindId(List(), id);
  if (!o) ThrowAutoError(11017);
  return NewObject<CAutoJewelObject>(o, Ref<CAutoJewelObjects>(this));
}

void CAutoJewelObjects::Center() {
  CJewelView& view = BeginCall();
  // Nothing selected is no error; the call simply does nothing.
  if (view.selection().empty()) return;
  Guarded([&] {
    view.Justify(1);
    return 0;
  });
}

void CAutoJewelObjects::Justify(int side) {
  CJewelView& view = BeginCall();
  // The selection is looked at first, so with nothing selected even a side of 9 returns quietly.
  if (view.selection().empty()) return;
  if (side != 0 && side != 1) ThrowAutoError(11033);
  Guarded([&] {
    // The view numbers its positions 0, 1 and 2, and Center uses the 1. The sides 0 and 1 map to 0
    // and 2, so Justify cannot reach the centred position.
    view.Justify(side == 0 ? 0 : 2);
    return 0;
  });
}

const DispatchMap& CAutoJewelObjects::dispatchMap() const {
  static const DispatchMap map = [] {
    // `handler`: a member of the view, or a callable taking the view.
    auto command = [](CAutoObject& s, auto handler) {
      CJewelView& view = JC(s).BeginCall();
      return Guarded([&] {
        std::invoke(handler, view);
        return Variant();
      });
    };
    // The clipboard commands, which the view's exchange carries out.
    auto exchange = [command](CAutoObject& s, void (JewelExchange::*handler)()) {
      return command(s, [handler](CJewelView& v) { (v.exchange().*handler)(); });
    };
    auto viewCommand = [](CAutoObject& s, unsigned id) {
      CJewelView& view = JC(s).BeginCall();
      return Guarded([&] {
        // Goes by command id instead of a direct call, so the view's own command handling decides
        // what runs.
        view.OnCmdMsg(id, nullptr);
        return Variant();
      });
    };
    auto newId = [](CAutoObject& s, const std::string& id) {
      if (id.empty()) ThrowAutoError(11033);
      // Ids need to be unique only within this collection's page; the same id on another page is
      // not noticed. Empty ones are refused because Item and Select could not find them.
      if (FindId(JC(s).List(), id)) ThrowAutoError(11020);
    };
    auto select = [](CAutoObject& s, const std::string& id) {
      CJewelView& view = JC(s).BeginCall();
      if (id.empty()) ThrowAutoError(11033);
      bool found = false;
      // Unlike FindId, the loop does not stop at the first match: if several objects share the id,
      // each is passed to Select.
      for (auto& item : JC(s).List())
        if (auto* o = dynamic_cast<CJewelObject*>(item.get()); o && o->m_strObjectID == id) {
          view.Select(o);
          found = true;
        }
      if (!found) ThrowAutoError(11017);
    };
    auto addToPage = [](CAutoObject& s, std::unique_ptr<CJewelObject> obj) {
      CJewelDoc& doc = *JC(s).BeginCall().GetJewelDoc();
      // The plain pointer is taken before the move empties `obj`. From then on the insert owns the
      // object, and callers may only use the pointer while it stays on the page.
      CJewelObject* raw = obj.get();
      switch (JC(s).page()) {
        case CJewelDoc::kFront: doc.AddFrontObject(std::move(obj)); break;
        case CJewelDoc::kBack: doc.AddBackObject(std::move(obj)); break;
        // The disc is the only page left here, since BeginCall has already refused a number
        // outside the range.
        default: doc.AddDiscObject(std::move(obj)); break;
      }
      return raw;
    };

    DispatchMap m;
    m.method("AddBitmap", VT_EMPTY, {VT_BSTR, VT_BSTR, VT_R8, VT_R8},
             [newId, addToPage](CAutoObject& s, Args& a) {
               CJewelView& view = JC(s).BeginCall();
               const std::string& id = a[1].bstr();
               // The arguments are all checked ahead of the Deselect below, so a call refused
               // because of them changes neither the selection nor the page.
               if (id.empty() || a[2].r8() < 0 || a[3].r8() < 0) ThrowAutoError(11033);
               const std::string& path = AbsolutePathArgument(a[0].bstr());
               newId(s, id);
               const int f = view.GetUnitFactor();
               const jewel::Point at{ToInsert(a[2].r8(), f), ToInsert(a[3].r8(), f)};
               view.Deselect(nullptr);
               auto obj = std::make_unique<jewel::CJewelDIBObject>(view.GetJewelDoc()->m_pLayoutDoc);
               return Guarded([&] {
                 // The picture is loaded before the object joins the page. If loading throws,
                 // `obj` still owns the object and destroys it, and the page gets no empty
                 // picture.
                 obj->LoadBitmapFile(path, at);
                 CJewelObject* raw = addToPage(s, std::move(obj));
                 view.Select(raw);
                 raw->m_strObjectID = id;
                 raw->Invalidate();
                 return Variant();
               });
             })
        .method("Select", VT_EMPTY, {VT_BSTR},
                [select](CAutoObject& s, Args& a) {
                  select(s, a[0].bstr());
                  return Variant();
                })
        .method("Paste", VT_EMPTY, {},
                [exchange](CAutoObject& s, Args&) { return exchange(s, &JewelExchange::OnEditPaste); })
        .method("Cut", VT_EMPTY, {},
                [exchange](CAutoObject& s, Args&) { return exchange(s, &JewelExchange::OnEditCut); })
        .method("DeselectAll", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  JC(s).BeginCall().Deselect(nullptr);
                  return Variant();
                })
        .method("Deselect", VT_EMPTY, {VT_BSTR},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JC(s).BeginCall();
                  // A copy, because Deselect changes the view's selection, and walking that
                  // container while it shrinks could skip entries or use dead iterators.
                  const std::vector<CJewelObject*> selected = view.selection();
                  bool found = false;
                  for (CJewelObject* o : selected)
                    if (o->m_strObjectID == a[0].bstr()) {
                      view.Deselect(o);
                      found = true;
                    }
                  if (!found) ThrowAutoError(11017);
                  return Variant();
                })
        .method("Clear", VT_EMPTY, {},
                [exchange](CAutoObject& s, Args&) { return exchange(s, &JewelExchange::OnEditClear); })
        .method("Copy", VT_EMPTY, {},
                [exchange](CAutoObject& s, Args&) { return exchange(s, &JewelExchange::OnEditCopy); })
        .method("Align", VT_EMPTY, {VT_I2},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JC(s).BeginCall();
                  const int side = a[0].i2();
                  if (side < 0 || side > 5) ThrowAutoError(11033);
                  // Objects are aligned with one another, so one alone is not enough. A bad side
                  // is reported before a selection that is too small.
                  if (view.selection().size() < 2) ThrowAutoError(11021);
                  return Guarded([&] {
                    view.AlignSelection(side);
                    return Variant();
                  });
                })
        .method("Center", VT_EMPTY, {},
                [](CAutoObject& s, Args&) {
                  JC(s).Center();
                  return Variant();
                })
        .method("Bestfit", VT_EMPTY, {}, [viewCommand](CAutoObject& s, Args&) { return viewCommand(s, ID_BEST_FIT); })
        .method("SelectTrack", VT_EMPTY, {VT_I2},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JC(s).BeginCall();
                  bool found = false;
                  // The search goes on after a hit, so every line carrying the track number is
                  // selected, not just the first.
                  for (auto& item : JC(s).List())
                    if (auto* line = dynamic_cast<jewel::CJewelTrackLine*>(item.get());
                        line && line->m_nNumber == a[0].i2()) {
                      view.Select(line);
                      found = true;
                    }
                  if (!found) ThrowAutoError(11017);
                  return Variant();
                })
        .method("SelectObjectAtPt", VT_EMPTY, {VT_R8, VT_R8},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JC(s).BeginCall();
                  const int f = view.GetUnitFactor();
                  // A point with no object under it is no error and leaves the selection as it is.
                  if (CJewelObject* o = view.ObjectAtPoint({ToInsert(a[0].r8(), f), ToInsert(a[1].r8(), f)}))
                    view.Select(o);
                  return Variant();
                })
        .method("SelectObjectsInRect", VT_EMPTY, {VT_R8, VT_R8, VT_R8, VT_R8},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JC(s).BeginCall();
                  const int f = view.GetUnitFactor();
                  jewel::Point at{ToInsert(a[0].r8(), f), ToInsert(a[1].r8(), f)};
                  jewel::Size size{ToInsert(a[2].r8(), f), ToInsert(a[3].r8(), f)};
                  // The rectangle arrives in the user's unit and is scaled to insert units, but
                  // the view's search takes a QRect in device coordinates, hence this second
                  // conversion.
                  view.LogicalToDevicePoint(at);
                  view.LogicalToDeviceSize(size);
                  view.SelectObjectsInRect(QRect(at.x, at.y, size.cx, size.cy), true);
                  return Variant();
                })
        .method("Remove", VT_EMPTY, {VT_BSTR},
                [select, exchange](CAutoObject& s, Args& a) {
                  // The clear command works on the whole selection, so that is emptied first and
                  // only objects with the given id go. An unknown id ends in 11017 with the old
                  // selection already dropped.
                  JC(s).BeginCall().Deselect(nullptr);
                  select(s, a[0].bstr());
                  return exchange(s, &JewelExchange::OnEditClear);
                })
        .method("Count", VT_I2, {},
                [](CAutoObject& s, Args&) { return Variant::I2(std::int16_t(JC(s).List().size())); })
        .method("Justify", VT_EMPTY, {VT_I2},
                [](CAutoObject& s, Args& a) {
                  JC(s).Justify(a[0].i2());
                  return Variant();
                })
        .method("SelectAll", VT_EMPTY, {VT_I2},
                [viewCommand](CAutoObject& s, Args& a) {
                  CJewelView& view = JC(s).BeginCall();
                  const int kind = a[0].i2();
                  // Kinds 0 to 3 index this table, so its order is part of the automation
                  // interface and must not change.
                  static constexpr unsigned kCommands[] = {ID_SELECT_ALL, ID_SELECT_ALL_OBJECTS,
                                                           ID_SELECT_ALL_DISC_INFO, ID_SELECT_ALL_TRACKS};
                  if (kind >= 0 && kind <= 3) return viewCommand(s, kCommands[kind]);
                  // Kinds 4 to 7 pick disc info objects of kind 0 to 3: a 6 selects those whose
                  // m_nKind is 2. Finding none is no error, unlike in SelectTrack.
                  if (kind < 4 || kind > 7) ThrowAutoError(11033);
                  for (auto& item : JC(s).List())
                    if (auto* info = dynamic_cast<jewel::CJewelDiscInfo*>(item.get());
                        info && info->m_nKind == kind - 4)
                      view.Select(info);
                  return Variant();
                })
        .method("AddText", VT_EMPTY, {VT_BSTR, VT_DISPATCH, VT_BSTR},
                [newId, addToPage](CAutoObject& s, Args& a) {
                  CJewelView& view = JC(s).BeginCall();
                  CAutoFont& font = FontArgument(a[1]);
                  if (a[2].bstr().empty() || a[0].bstr().empty()) ThrowAutoError(11033);
                  newId(s, a[2].bstr());
                  auto obj = std::make_unique<jewel::CJewelTextObject>(TextArgument(a[0].bstr(), kJewelTextChars),
                                                                       view.GetJewelDoc()->m_pLayoutDoc);
                  // The text gets its own attributes, so later changes to the client's font object
                  // do not reach it.
                  obj->m_attr = font.m_attr;
                  obj->m_strObjectID = a[2].bstr();
                  return Guarded([&] {
                    auto dc = jewel::CreateMeasuringContext();
                    auto* raw = static_cast<jewel::CJewelTextObject*>(addToPage(s, std::move(obj)));
                    // The object is sized once it is on the page. Without a measuring context it
                    // is still added and keeps the size it was made with.
                    if (dc) raw->SizeToText(*dc);
                    RepaintRulers(view);
                    return Variant();
                  });
                })
        .method("SetTextAttributes", VT_EMPTY, {VT_DISPATCH},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JC(s).BeginCall();
                  const jewel::CTextAttr attr = FontArgument(a[0]).m_attr;
                  return Guarded([&] {
                    view.SetTextAttributes(attr, true, false, false, false);
                    return Variant();
                  });
                })
        .method("Item", VT_DISPATCH, {VT_BSTR},
                [](CAutoObject& s, Args& a) { return Variant::Dispatch(JC(s).Item(a[0].bstr())); })
        .method("Resize", VT_EMPTY, {VT_R8, VT_R8, VT_R8, VT_R8},
                [](CAutoObject& s, Args& a) {
                  CJewelView& view = JC(s).BeginCall();
                  if (a[0].r8() < 0 || a[1].r8() < 0) ThrowAutoError(11033);
                  const int f = view.GetUnitFactor();
                  jewel::Rect to;
                  to.left = ToInsert(a[0].r8(), f);
                  to.top = ToInsert(a[1].r8(), f);
                  // Width and height are truncated on their own and then added. With a factor of
                  // 100, a left edge and a width of 1.239 give 123 + 123 = 246, not the 247 that
                  // their sum of 2.478 would give.
                  to.right = to.left + ToInsert(a[2].r8(), f);
                  to.bottom = to.top + ToInsert(a[3].r8(), f);
                  return Guarded([&] {
                    // The new rectangle is for the selection as a whole: its present bounds are
                    // read first, and ResizeSelection gets both to work from.
                    const jewel::Rect from = view.GetSelectionRect();
                    view.m_bTrackMoving = 0;
                    view.ResizeSelection(from, to);
                    return Variant();
                  });
                })
        .method("AddOLEObject", VT_EMPTY, {VT_BSTR},
                [newId](CAutoObject& s, Args& a) {
                  CJewelView& view = JC(s).BeginCall();
                  // The id is checked before the insertion starts, so a duplicate is refused
                  // without an object having been made.
                  newId(s, a[0].bstr());
                  bool failed = false;
                  // A null result has two meanings, told apart by `failed`: set, the client gets
                  // 11029; not set, the call ends quietly with nothing added.
                  if (jewel::CJewelOleObject* made = Guarded([&] { return view.exchange().InsertOleObject(&failed); }))
                    static_cast<CJewelObject*>(made)->m_strObjectID = a[0].bstr();
                  else if (failed)
                    ThrowAutoError(11029);  // the user saw why; the client learns it too
                  return Variant();
                })
        .newEnum([](CAutoObject& s, Args&) {
          // Makes a missing view fail when the enumeration is requested, not only when its first
          // item is fetched.
          JC(s).BeginCall();
          return Variant::Dispatch(NewObject<CJewelObjectEnum>("CJewelObjectEnum", JC(s)));
        })
        .defaultItem();
    return m;
  }();
  return map;
}

// ---- CAutoJewelObject

CJewelObject& CAutoJewelObject::BeginCall() {
  m_pCollection->view().BeginCall();
  CJewelDoc& doc = m_pCollection->view().Insert();
  // All three pages are searched, not just the collection's own. The stored pointer is only
  // compared until a list is found to hold it, so an object that has been deleted gives 11025
  // instead of a read of freed memory.
  for (ObjectList* list : {&doc.m_frontList, &doc.m_backList, &doc.m_discList})
    for (auto& item : *list)
      if (item.get() == m_pObject)
        if (auto* o = dynamic_cast<CJewelObject*>(item.get())) return *o;
  ThrowAutoError(11025);
}

const DispatchMap& CAutoJewelObject::dispatchMap() const {
  static const DispatchMap map = [] {
    auto view = [](CAutoObject& s) -> CJewelView& { return JO(s).collection().view().BeginCall(); };
    auto textObject = [](CJewelObject& o) -> jewel::CJewelCDObject& {
      // Only objects derived from CJewelCDObject carry text and attributes; others, such as a
      // picture, give 11022.
      auto* text = dynamic_cast<jewel::CJewelCDObject*>(&o);
      if (!text) ThrowAutoError(11022);
      return *text;
    };
    // The object alone selected while `work` runs on the collection.
    auto alone = [view](CAutoObject& s, const std::function<void()>& work) {
      // The collection's commands act on the selection, so this object is made the only selected
      // one. What was selected before is not put back: afterwards nothing is.
      CJewelObject& o = JO(s).BeginCall();
      CJewelView& v = view(s);
      v.Deselect(nullptr);
      v.Select(&o);
      work();
      v.Deselect(nullptr);
      return Variant();
    };
    DispatchMap m;
    m.property(
         "ObjectID", VT_BSTR, [](CAutoObject& s, Args&) { return Variant::Bstr(JO(s).BeginCall().m_strObjectID); },
         [](CAutoObject& s, const Variant& v) {
           CJewelObject& o = JO(s).BeginCall();
           // An empty id is accepted and takes the object out of reach of a lookup by id. As with
           // new objects, the test covers only the collection's page.
           if (!v.bstr().empty() && FindId(JO(s).collection().List(), v.bstr())) ThrowAutoError(11020);
           o.m_strObjectID = v.bstr();
         })
        .method("GetRect", VT_EMPTY, {VT_BYREF | VT_R8, VT_BYREF | VT_R8, VT_BYREF | VT_R8, VT_BYREF | VT_R8},
                [view](CAutoObject& s, Args& a) {
                  // The client gets left, top, width and height, the same four values SetRect
                  // takes. The factor is a double so that the quotients keep their fractions.
                  const jewel::Rect r = JO(s).BeginCall().m_rect;
                  const double f = view(s).GetUnitFactor();
                  *a[0].ref() = Variant::R8(r.left / f);
                  *a[1].ref() = Variant::R8(r.top / f);
                  *a[2].ref() = Variant::R8(r.width() / f);
                  *a[3].ref() = Variant::R8(r.height() / f);
                  return Variant();
                })
        .method("Duplicate", VT_DISPATCH, {VT_BSTR},
                [view](CAutoObject& s, Args& a) {
                  CJewelObject& o = JO(s).BeginCall();
                  CJewelView& v = view(s);
                  const std::string& id = a[0].bstr();
                  if (FindId(JO(s).collection().List(), id)) ThrowAutoError(11020);
                  v.Deselect(nullptr);
                  v.Select(&o);
                  Guarded([&] {
                    // The copy is made through the view's clipboard commands, which work on the
                    // selection; that is why the object was selected alone just before.
                    v.exchange().OnEditCopy();
                    v.exchange().OnEditPaste();
                    return 0;
                  });
                  if (v.selection().empty()) ThrowAutoError(11027);
                  // Counts on the paste leaving the new object first in the selection. It needs
                  // its id now, because the lookup through the collection's Item below finds it by
                  // that id.
                  v.selection().front()->m_strObjectID = id;
                  v.Deselect(nullptr);
                  Ref<CAutoObject> copy = JO(s).collection().Item(id);
                  if (!copy) ThrowAutoError(11027);
                  return Variant::Dispatch(copy);
                })
        .method("Center", VT_EMPTY, {},
                [alone](CAutoObject& s, Args&) { return alone(s, [&] { JO(s).collection().Center(); }); })
        .method("Order", VT_EMPTY, {VT_I2},
                [view](CAutoObject& s, Args& a) {
                  CJewelObject& o = JO(s).BeginCall();
                  CJewelView& v = view(s);
                  // The stacking commands move objects of the page shown only.
                  ObjectList* shown = v.GetJewelDoc()->GetCurrentPageList();
                  // Tested before the selection is touched, so an object on a hidden page leaves
                  // the view's state alone.
                  if (!shown || !Holds(*shown, &o)) ThrowAutoError(11021);
                  v.Deselect(nullptr);
                  v.Select(&o);
                  // Reorder is given no object and works on the selection, which must therefore be
                  // this object and nothing else.
                  if (v.selection().size() != 1) ThrowAutoError(11021);
                  // Orders 0 to 3 mean to the front, to the back, one forward and one backward.
                  // The range test below has to match the length of this table.
                  static constexpr unsigned kCommands[] = {ID_ORDER_TO_FRONT, ID_ORDER_TO_BACK, ID_ORDER_FORWARD_ONE,
                                                           ID_ORDER_BACKWARD_ONE};
                  const int order = a[0].i2();
                  if (order < 0 || order > 3) ThrowAutoError(11033);
                  Guarded([&] {
                    v.Reorder(kCommands[order]);
                    return 0;
                  });
                  v.Deselect(nullptr);
                  return Variant();
                })
        .method("Justify", VT_EMPTY, {VT_I2},
                [alone](CAutoObject& s, Args& a) {
                  const int side = a[0].i2();
                  return alone(s, [&] { JO(s).collection().Justify(side); });
                })
        .method("SetTextAttributes", VT_EMPTY, {VT_BSTR, VT_DISPATCH},
                [textObject](CAutoObject& s, Args& a) {
                  CJewelObject& o = JO(s).BeginCall();
                  CAutoFont& font = FontArgument(a[1]);
                  // Font and object type are both checked before the first write, so a refused
                  // call does not leave new text with old attributes.
                  jewel::CJewelCDObject& text = textObject(o);
                  text.m_text = TextArgument(a[0].bstr(), kJewelTextChars);
                  text.m_attr = font.m_attr;
                  return Variant();
                })
        .method("GetTextAttributes", VT_EMPTY, {VT_BYREF | VT_BSTR, VT_BYREF | VT_DISPATCH},
                [textObject](CAutoObject& s, Args& a) {
                  jewel::CJewelCDObject& text = textObject(JO(s).BeginCall());
                  *a[0].ref() = Variant::Bstr(text.m_text);
                  // The text has already been handed over here. If the font object cannot be
                  // allocated, the second argument stays as the client passed it and no error is
                  // raised.
                  if (auto* font = new (std::nothrow) CAutoFont(text.m_attr))
                    *a[1].ref() = Variant::Dispatch(Ref<CAutoObject>::Adopt(font));
                  return Variant();
                })
        .method("SetRect", VT_EMPTY, {VT_R8, VT_R8, VT_R8, VT_R8}, [view](CAutoObject& s, Args& a) {
          CJewelObject& o = JO(s).BeginCall();
          const int f = view(s).GetUnitFactor();
          jewel::Rect r;
          r.top = ToInsert(a[1].r8(), f);
          r.bottom = r.top + ToInsert(a[3].r8(), f);
          r.left = ToInsert(a[0].r8(), f);
          r.right = r.left + ToInsert(a[2].r8(), f);
          // Invalidated before and after the change, so that both the area the object leaves and
          // the one it moves to are repainted.
          o.Invalidate();
          o.m_rect = r;
          o.Invalidate();
          // The reverse of AddText: there the object is sized to its text, here the font is fitted
          // to the rectangle the client asked for. Without a measuring context the font stays as
          // it is.
          if (auto* text = dynamic_cast<jewel::CJewelCDObject*>(&o))
            if (auto dc = jewel::CreateMeasuringContext()) text->FitFontToRect(*dc);
          return Variant();
        });
    return m;
  }();
  return map;
}

}  // namespace discforge::automation
