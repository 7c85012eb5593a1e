#pragma once
// The importer of OpenType, TrueType and collection files. It reads the file through the sfnt
// library: names and header first, then metrics, then the outlines (TrueType outlines from the
// 'glyf' table, PostScript outlines through the outline dump of the "tx" tool).
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/model/VQSlices.h"
#include "plugins/opentype/import/VQFontImporter.h"

class VQComponent;
class VQFontMaster;
class VQInstance;
class VQLayer;
class VQCustomParameterList;

class VQGlyph;
class VQGlyphInfo;
class VQRenamedNames;

namespace fonttools {
class TTFont;
struct OTLayout;
class OTSingleSubst;
class OTLigatureSubst;
class table__n_a_m_e;
class table_G_P_O_S_;
class OTPairPos;
class OTLayoutDecodedAhead;
struct CmapVariationForm;
}

class VQOtfImporter : public VQFontImporter {
 public:
  // No face chosen: the reader stays on the file's default face.
  static constexpr int64_t kNotFound = std::numeric_limits<int64_t>::max();

  VQOtfImporter(std::shared_ptr<VQFont> font, const QUrl& url);
  ~VQOtfImporter() override;

  bool readInfoError(platform::Error* error) override;
  bool readMetricsError(platform::Error* error) override;
  bool readGlyphDataError(platform::Error* error) override;
  bool readPostReadError(platform::Error* error) override;
  // Kerning from the GPOS "kern" and "vkrn" features, else from the 'kern' table. A damaged
  // table is left out with a warning (domain "MorvaneWarning") naming it; the step never fails.
  bool readKerningError(platform::Error* error) override;
  // Colour tables into colour, image and SVG layers (end of the post-read step). False only when
  // an image or SVG file cannot be written into the image folder; a damaged table is left out
  // with a warning (domain "MorvaneWarning") in *error naming it.
  bool readColorTable(platform::Error* error);
  // The folder for the images of the import: the font's "DefaultImagePath", else "Images" beside
  // the imported file (then stored as "DefaultImagePath").
  QString imageFolder();
  // Features of the GSUB table as feature code (one feature per tag but "aalt", one prefix per
  // named lookup) and the GPOS feature "cpsp". A damaged table is left out with a warning
  // (domain "MorvaneWarning") in *error naming it.
  bool readFeatures(platform::Error* error);
  // The glyph classes of the source's GDEF kept: where the glyph database would give a glyph
  // another class in the export (mark, ligature, base or none), the category and subcategory that
  // give the source's class are stored with it; a mark or a glyph of no class the source gives an
  // advance keeps it. A GDEF that lists a glyph in two classes or gives one a class that does not
  // exist is read as fontTools reads it (the later class; an unknown class as none), with a
  // warning (domain "MorvaneWarning") naming the glyphs. Never fails.
  bool keepSourceGlyphClasses(platform::Error* error);
  // Readable names for vezozu that substitutions and variation sequences produce (glyph IDs of
  // the reader are the font's glyph indexes). `fileNames` holds each glyph's name in the file, by
  // glyph index.
  bool applyFeaturesToGlyphNames(fonttools::TTFont* tt, const std::vector<QString>& fileNames, platform::Error* error);
  bool applySingleSubst(const fonttools::OTSingleSubst& subtable, const QString& tag, const QString& suffix,
                        VQRenamedNames& renamedVezozu);
  bool applyLigatureSubst(const fonttools::OTLigatureSubst& subtable, const QString& tag, VQRenamedNames& renamedVezozu);
  void applyLookups(const fonttools::OTLayout& layout, const std::set<uint16_t>& lookupIndexes,
                    const std::map<uint16_t, QString>& lookup2FeatureTag, VQRenamedNames& renamedVezozu);
  bool applyUVS(const std::map<uint32_t, std::vector<std::pair<uint32_t, std::optional<std::string>>>>& uvs,
                const QHash<QString, VQGlyph*>& byFileName, platform::Error* error);
  // Placeholder names: "cid…", "glyph" or "g" followed by a number above 0.
  static bool _isTempGlyphName(const QString& name);
  // Where the naming work of large fonts runs: -1 on the shared thread pool when the machine has
  // cores to spare (the default), 0 always on the calling thread, 1 always on the pool (tests).
  // The names are the same either way.
  static void setNamingThreads(int mode);
  // Runs work(begin, end) over [0, count) in slices where the naming work runs (see above); the
  // work only reads what is shared and writes its own slice.
  static void inNamingSlices(size_t count, const std::function<void(size_t, size_t)>& work);
  static bool _isTempGlyph(const VQGlyph* glyph);
  // The CID map of the font's registry and ordering ("MapFile<Registry>-<Ordering>.txt" of the
  // bundle, else of the folder set for tests): "cid%05d" -> glyph name; empty when there is
  // none or it has fewer than 10 entries.
  QHash<QString, QString> readCIDMap() const;
  void setCIDMapFolder(const QString& folder) { cidMapFolder_ = folder; }
  // After renaming: a glyph of a CID-keyed font whose final name the map does not give its CID
  // (`fileNames`: each glyph's name in the file) gets its CID as explicit production name.
  // `fileNames` is emptied, of any font: the caller's last use of them.
  void keepCIDs(std::vector<QString>& fileNames, const QHash<QString, QString>& cidMap);

  // Reads the pair subtables of these lookups (ascending) into the master's kerning.
  void readKerningFromLookups(const std::vector<uint16_t>& lookupIndexes, const fonttools::table_G_P_O_S_& GPOSTable,
                              const QStringList& glyphOrder);

  // The two outline routes; readGlyphDataError picks one.
  bool readGlyphDataFontToolsError(platform::Error* error);
  bool readGlyphDataTXError(platform::Error* error);
  // Rebuilds the components of composite TrueType vezozu from 'glyf'; not part of the steps.
  bool readComponentsError(platform::Error* error);

  // Adds the zones of a PostScript BlueValues or OtherBlues list to the master.
  bool _readBlueZones(const QList<double>& values);

  enum class NameTarget { Font, Instance, Master };
  // Applies one row of the name mapping: the first name ID with records gives the property
  // `key` (when given) and the custom parameter `customKey` (when given).
  void setNames(const fonttools::table__n_a_m_e* names, const QList<int>& nameIDs, NameTarget target,
                const QString& key, const QString& customKey);

  // The PostScript names of the faces of the file, for the face chooser; faces without one are
  // left out (faceIndexAtListPosition maps a list position back to its face).
  QStringList readFontNames(platform::Error* error);
  int64_t faceIndexAtListPosition(int64_t position) const;

  // Makes sure there is an instance to receive instance-level values.
  void prepareInstance();

  int64_t fontIndex() const { return fontIndex_; }
  void setFontIndex(int64_t index) { fontIndex_ = index; }
  QStringList& glyphOrder() { return glyphOrder_; }
  void setGlyphOrder(const QStringList& order) { glyphOrder_ = order; }
  VQFontMaster* fontMaster() const { return fontMaster_; }
  void setFontMaster(VQFontMaster* master) { fontMaster_ = master; }
  VQInstance* instance() const { return instance_; }
  QString& ROS() { return ROS_; }

  // The "tx" program: the bundle's resource, else the installed tool. Tests point it elsewhere.
  QString txPath() const;
  void setTxPath(const QString& path) { txPath_ = path; }
  // How many runs of the outline tool read a font of that many glyphs at once (1 for most
  // fonts); setOutlineSlices(n > 0) fixes it for every import (tests), 0 restores the rule.
  static int outlineSlices(int glyphCount);
  static void setOutlineSlices(int slices);

  // The table reader, opened on first use (null when the file cannot be read).
  fonttools::TTFont* tableReader(platform::Error* error = nullptr);

 protected:
  bool openTableReader(platform::Error* error);
  // Fills *error with the import's read error: the file and what was wrong with it.
  bool failRead(platform::Error* error, const QString& reason, const platform::Error* underlying = nullptr) const;
  // A table the file has but whose data is damaged fails the import.
  template <class T>
  T* table(const char* tag, bool* damaged, platform::Error* error);
  void addAlignmentZone(int position, int size);
  // Sets the layer's components of a TrueType composite where renderers place them.
  void placeComponents(VQLayer* layer, int glyphID);

  QStringList glyphOrder_;
  VQFontMaster* fontMaster_ = nullptr;
  VQInstance* instance_ = nullptr;
  int64_t fontIndex_ = kNotFound;
  std::unique_ptr<fonttools::TTFont> TTFont_;
  QString ROS_;
  QString txPath_;
  std::vector<int> namedFaces_;
  bool zonesReplaced_ = false;
  QString cidMapFolder_;
  // Renames vezozu by glyph index (an empty name: none; a name taken by a glyph not being renamed
  // gives a free variant).
  void renameVezozu(std::vector<QString> wanted);
  // Points the listed components at renamed glyphs (old name to new).
  static void updateComponentNames(const std::vector<VQComponent*>& components, const QHash<QString, QString>& renamed);
  // Nice names of ligature components met so far in one naming pass (the catalogue does not
  // change during an import).
  QHash<QString, QString> componentNiceNames_;
  // The same by glyph ID: the name a component had when looked up, and its nice name, listed as
  // components are met; each glyph's place in the list (plus one; 0: not met yet). A font with few
  // ligatures touches little memory: a fresh page costs more than the lookups it saves.
  std::vector<std::pair<QString, QString>> componentNiceNamesByID_;
  std::vector<uint32_t> componentNiceSlots_;
  // Database entries looked up ahead for the names single substitutions are expected to give:
  // per subtable, by coverage index, the name and its entry (no name: none looked up), with the
  // name-index hashes of the name asked for and of the name the target had then (its slots in the
  // font's name index are asked for a few pairs ahead). Where earlier pairs of the pass give the
  // name asked for, the name is the free variant the font is expected to give instead.
  struct SingleSubstAhead {
    QString name;
    std::shared_ptr<VQGlyphInfo> entry;
    size_t nameHash = 0, previousHash = 0;
  };
  std::map<const fonttools::OTSingleSubst*, std::vector<SingleSubstAhead>> singleSubstEntries_;
  // By glyph ID: 1 where a substitution's target is known to have a settled name and category
  // (empty: nothing known). The naming passes rename only placeholders, so a settled glyph stays
  // settled: such a pair is passed over without reading its glyphs.
  std::vector<char> settledTargets_;
  // Lists of texts and entries the naming is done with, dropped on another thread meanwhile;
  // waited for before the post-read step returns.
  VQDropLater droppedLater_;
  void lookUpSingleSubstEntries(const fonttools::OTLayout& layout, const std::set<uint16_t>& lookupIndexes,
                                const std::map<uint16_t, QString>& lookup2FeatureTag);
  // Names of a large ligature subtable worked out ahead on other threads.
  struct LigaturesAhead;
  struct LigaturesAheadDeleter {
    void operator()(LigaturesAhead* work) const;
  };
  using LigaturesAheadPtr = std::unique_ptr<LigaturesAhead, LigaturesAheadDeleter>;
  // Starts working out the names of `subtable` ahead, from the names as they stand; null when the
  // subtable is too small for it or the machine has no cores to spare.
  LigaturesAheadPtr startLigaturesAhead(const fonttools::OTLigatureSubst& subtable, const VQRenamedNames& renamedVezozu);
  // The second naming pass: its ligature subtables in the order they are named, the next one's
  // names worked out on other threads while the current one is named here, and a spent work
  // area kept for reuse.
  std::vector<const fonttools::OTLigatureSubst*> ligatureQueue_;
  size_t ligatureQueueAt_ = 0;
  LigaturesAheadPtr nextLigatures_, spareLigatures_;
  // The nice name of a component by its glyph ID and current name, and of a name given in this
  // pass; kept until the pass ends (componentNiceNames_).
  const QString& componentNiceName(uint16_t id, const QString& name);
  const QString& renamedComponentNiceName(const QString& name);
  // State of one kerning read: the pairs and groups set so far and the first glyphs that an
  // earlier class subtable of the current lookup already covers.
  struct KerningRead;
  void _readPairPos(const fonttools::OTPairPos& pair, KerningRead& read);
  // Whether the reader's names are to be the names the vezozu had when the post-read step began
  // (a file without glyph names) while they are not made yet.
  bool readerNamesAreFileNames_ = false;
  // Whether no two of the names the vezozu had when the post-read step began are the same: a
  // glyph ID then names the glyph of that index, without looking its file name up.
  bool fileNamesDistinct_ = false;
  // Whether the font is known to hold no components: its vezozu are the outline dump's, which
  // made none. The post-read step then looks for none to follow renamed glyphs.
  bool knownWithoutComponents_ = false;
  // Whether the outline dump checked the connections of every path it read (as readiness would)
  // and nothing changed the outlines since: readiness then only enables those layers.
  bool connectionsCheckedAsRead_ = false;
  // Names a glyph a variation sequence selects "<base>.uvNNN" (number: the selector's, 1 to 256).
  void nameVariationForm(int number, uint32_t base, VQGlyph* variant);
  void nameVariationForms(fonttools::TTFont* tt, const std::vector<fonttools::CmapVariationForm>& forms,
                          const std::vector<QString>& fileNames);
  friend class TXDumpReader;
  // The file's GSUB and GPOS decoded on other threads while the names are worked out; taken
  // when the tables are first read, let go once the features are read.
  struct LayoutAheadDeleter {
    void operator()(fonttools::OTLayoutDecodedAhead* work) const;
  };
  std::vector<std::unique_ptr<fonttools::OTLayoutDecodedAhead, LayoutAheadDeleter>> layoutsAhead_;
  void decodeLayoutsAhead(fonttools::TTFont* tt);
};
