// SqliteWidgetStore, the WidgetStore answered by the shared SqliteStore.
#pragma once

#include <memory>

#include "core/board/widget_store.h"
#include "core/store/sqlite_store.h"

namespace tobri::core::board {

// Answers each call with SQL run through the SqliteStore and keeps no board state of its own, so
// every read sees what the tables hold at that moment. Each method is a unit by itself: a caller
// that reads page_rects and then calls set_rects does so in two separate steps, and another writer
// may come between them.
class SqliteWidgetStore final : public WidgetStore {
 public:
  explicit SqliteWidgetStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}

  Result<BoardRows> read_board() override;
  Result<std::vector<BoardWidget>> list_with_pins() override;
  Result<std::vector<PageTile>> page_rects(int64_t page) override;
  Result<int64_t> max_page() override;
  Status set_rects(std::span<const WidgetMove> moves, int64_t now) override;
  Status move_to_page(std::string_view id, int64_t page, const Rect& rect, int64_t now) override;
  Result<std::optional<BoardWidget>> get(std::string_view id) override;
  Status insert(const BoardWidget& widget) override;
  Result<bool> delete_widget(std::string_view id, int64_t now) override;
  Status pin(std::string_view id, const WidgetPin& pin, int64_t now) override;
  Status set_pin_frame(std::string_view id, const PinFrame& frame, int64_t now) override;
  Status release_slot(std::string_view id, int64_t now) override;
  Status unpin_and_place(std::string_view id, const std::optional<WidgetPlace>& place,
                         std::optional<PinLayer> layer, int64_t now) override;

 private:
  // Shared ownership keeps the database object alive as long as this store exists.
  std::shared_ptr<store::SqliteStore> store_;
};

}  // namespace tobri::core::board
