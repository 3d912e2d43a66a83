#pragma once
// FreeType as the outside reader of the fonts the face reader reads.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cstdint>
#include <span>
#include <vector>

namespace vorlin::test {

// A FreeType face over the same bytes, on its format-4 Unicode map: the one
// our reader uses (FreeType would otherwise prefer a format-12 map).
class FreeTypeFace {
 public:
  explicit FreeTypeFace(std::span<const uint8_t> bytes) {
    if (FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_) != 0) return;
    for (FT_Int i = 0; i < face_->num_charmaps; ++i) {
      FT_CharMap map = face_->charmaps[i];
      const bool unicode =
          map->platform_id == 0 || (map->platform_id == 3 && (map->encoding_id == 1 || map->encoding_id == 10));
      if (unicode && FT_Get_CMap_Format(map) == 4) {
        format4_ = FT_Set_Charmap(face_, map) == 0;
        break;
      }
    }
  }
  ~FreeTypeFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  [[nodiscard]] bool ready() const { return face_ != nullptr && format4_; }
  [[nodiscard]] FT_Face face() const { return face_; }
  // The raw bytes of one table, as FreeType finds it in the directory.
  [[nodiscard]] std::vector<uint8_t> table(FT_ULong tag) const {
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face_, tag, 0, nullptr, &length) != 0) return {};
    std::vector<uint8_t> out(length);
    if (FT_Load_Sfnt_Table(face_, tag, 0, out.data(), &length) != 0) return {};
    return out;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  bool format4_ = false;
};

}  // namespace vorlin::test
