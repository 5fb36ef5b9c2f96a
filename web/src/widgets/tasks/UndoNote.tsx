// The note that offers to bring back the task just deleted.
import { X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { IconButton } from "../../kit";
import { tasksStore, useTasks } from "../../stores";

export function UndoNote({ widgetId }: { widgetId: string }) {
  const task = useTasks((s) => s.undo[widgetId]);
  return (
    <AnimatePresence>
      {task && (
        <motion.div
          key={task.id}
          className="undo-note"
          role="status"
          initial={{ opacity: 0, y: 10, scale: 0.97 }}
          animate={{ opacity: 1, y: 0, scale: 1 }}
          exit={{ opacity: 0, y: 6, scale: 0.98 }}
          transition={{ duration: 0.14 }}
          onClick={(e) => e.stopPropagation()}
        >
          <span className="undo-text">Deleted “{task.title}”</span>
          <button type="button" className="chip small" onClick={() => void tasksStore.getState().restore(widgetId)}>
            Undo
          </button>
          <IconButton label="Dismiss" onClick={() => tasksStore.getState().dismissUndo(widgetId)}>
            <X size={13} />
          </IconButton>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
