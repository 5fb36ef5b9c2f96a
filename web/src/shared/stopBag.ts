// Collects the stop functions of a page's listeners and stores during start-up
// and runs them all when the page goes away. A stop function that arrives after
// that (its subscription finished late) is run at once.

export type StopFn = () => void;

export class StopBag {
  private stops: StopFn[] = [];
  private stopped = false;

  /** Adds a stop function, or the promise of one (a failed promise adds nothing). */
  add(stop: StopFn | void | Promise<StopFn | void>): void {
    if (stop instanceof Promise) {
      stop.then(
        (fn) => this.add(fn),
        () => {},
      );
      return;
    }
    if (typeof stop !== "function") return;
    if (this.stopped) runSafely(stop);
    else this.stops.push(stop);
  }

  /** Runs every stop function collected so far; later ones run on arrival. */
  stopAll(): void {
    this.stopped = true;
    const stops = this.stops;
    this.stops = [];
    for (const stop of stops) runSafely(stop);
  }

  get isStopped(): boolean {
    return this.stopped;
  }
}

/**
 * Runs one start-up step and keeps what it gives back. A step that fails is
 * written to the console as its name followed by " failed"; the page goes on.
 */
export function startStep(
  bag: StopBag,
  name: string,
  step: () => StopFn | void | Promise<StopFn | void>,
): Promise<void> {
  let result: StopFn | void | Promise<StopFn | void>;
  try {
    result = step();
  } catch (err) {
    console.error(`${name} failed`, err);
    return Promise.resolve();
  }
  if (result instanceof Promise) {
    return result.then(
      (stop) => bag.add(stop),
      (err) => console.error(`${name} failed`, err),
    );
  }
  bag.add(result);
  return Promise.resolve();
}

function runSafely(stop: StopFn): void {
  try {
    stop();
  } catch (err) {
    console.error("stop failed", err);
  }
}
