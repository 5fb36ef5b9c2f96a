// Touching the galdrum in the open panel: quick clicks poke it (then make it
// dizzy, then annoyed); rubbing back and forth pets it.
import type { PokeName } from "./expressions";

export const CLICK_CHAIN_MS = 1500;
export const RUB_MEMORY_MS = 1200;
export const PET_EVERY_MS = 250;
export const RUB_STEP_PX = 2;
export const HIT_MARGIN_PX = 8;

export class TouchTracker {
  private lastClick: number | null = null;
  private count = 0;
  private lastX: number | null = null;
  private dir = 0;
  private reversals: number[] = [];
  private lastPet: number | null = null;

  click(now: number): PokeName {
    this.count = this.lastClick !== null && now - this.lastClick < CLICK_CHAIN_MS ? this.count + 1 : 1;
    this.lastClick = now;
    return this.count <= 2 ? "poked" : this.count <= 4 ? "dizzy" : "annoyed";
  }

  /** A pointer move inside the area; answers "petted" when the rubbing earns it. */
  move(x: number, now: number): PokeName | null {
    if (this.lastX === null) {
      this.lastX = x;
      return null;
    }
    const dx = x - this.lastX;
    if (Math.abs(dx) < RUB_STEP_PX) return null;
    this.lastX = x;
    const dir = Math.sign(dx);
    if (this.dir !== 0 && dir !== this.dir) this.reversals.push(now);
    this.dir = dir;
    this.reversals = this.reversals.filter((at) => now - at <= RUB_MEMORY_MS);
    if (this.reversals.length >= 2 && (this.lastPet === null || now - this.lastPet >= PET_EVERY_MS)) {
      this.lastPet = now;
      return "petted";
    }
    return null;
  }

  leave(): void {
    this.lastX = null;
    this.dir = 0;
    this.reversals = [];
  }
}
