// Board widget commands and the pinned-window commands.
import type { BoardWidget, Grab, Rect, WidgetKind } from "../../shared/types/board";
import { callCommand } from "../command";

export const widgetsApi = {
  list: () => callCommand<BoardWidget[]>("widgets_list"),
  add: (kind: WidgetKind, pluginId: string | null, page: number | null) =>
    callCommand<BoardWidget>("widgets_add", { kind, pluginId, page }),
  setLayout: (id: string, rect: Rect) => callCommand<BoardWidget[]>("widgets_set_layout", { id, rect }),
  moveToPage: (id: string, page: number) => callCommand<BoardWidget[]>("widgets_move_to_page", { id, page }),
  remove: (id: string) => callCommand<unknown>("widgets_remove", { id }),
};

export const pinsApi = {
  dragOut: (id: string, grab: Grab) => callCommand<BoardWidget[] | null>("pins_drag_out", { id, grab }),
  move: (id: string, grab: Grab) => callCommand<BoardWidget[]>("pins_move", { id, grab }),
  unpin: (id: string) => callCommand<BoardWidget[]>("pins_unpin", { id }),
};
