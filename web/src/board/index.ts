// The board: grid, edit mode, pager, page dots, the widget registry and the expanded view.
export {};
