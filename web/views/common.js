// Shared by the screens: the art table, byte sizes and progress boxes.

export const ART = {
  ruel: {
    hero: 'art/embra-hero.webp',
    card: 'art/embra-depot.webp',
    kicker: 'Black Ops II Zombies · TranZit',
  },
};

// Powers of 1000, as the program itself writes sizes.
export function gb(bytes) {
  if (!bytes) return '';
  if (bytes < 1e6) return `${Math.max(1, Math.round(bytes / 1e3))} KB`;
  if (bytes >= 1e9) return `${(bytes / 1e9).toFixed(1)} GB`;
  return `${Math.round(bytes / 1e6)} MB`;
}

// A progress function for a box holding a text line and a bar (the fill's parent).
export function progressInto(box, text, fill) {
  return (p) => {
    if (p == null) {
      box.hidden = true;
      return;
    }
    box.hidden = false;
    text.textContent = p.text ?? '';
    const bar = fill.parentElement;
    if (p.total > 0) {
      bar.classList.remove('indeterminate');
      fill.style.width = `${Math.min(100, (100 * p.done) / p.total).toFixed(1)}%`;
    } else {
      bar.classList.add('indeterminate');
      fill.style.width = '';
    }
  };
}
