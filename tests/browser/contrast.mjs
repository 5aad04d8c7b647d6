// The contrast of what a page shows: each visible text (and each field's typed
// text or placeholder) against the background it is drawn on, the ancestors'
// colours composited with their transparency and opacity, as WCAG's AA level
// asks: 4.5:1, or 3:1 for large text.

/** Runs in the page: every text below `selector` whose contrast is under AA. */
function findLowContrast(selector) {
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  const parsed = new Map();
  // Any colour syntax the engine computes (rgb(), color(srgb …), color-mix results) as 0–1 channels.
  const rgba = (colour) => {
    if (!parsed.has(colour)) {
      context.clearRect(0, 0, 1, 1);
      context.fillStyle = "rgba(0, 0, 0, 0)";
      context.fillStyle = colour;
      context.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
      parsed.set(colour, a === 0 ? { r: 0, g: 0, b: 0, a: 0 } : { r: r / 255, g: g / 255, b: b / 255, a: a / 255 });
    }
    return parsed.get(colour);
  };
  const mix = (top, under, amount) => ({
    r: top.r * amount + under.r * (1 - amount),
    g: top.g * amount + under.g * (1 - amount),
    b: top.b * amount + under.b * (1 - amount),
    a: 1,
  });
  const over = (top, under) => mix(top, under, top.a);
  const linear = (channel) => (channel <= 0.04045 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4);
  const luminance = ({ r, g, b }) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  const ratio = (one, two) => {
    const [light, dark] = [luminance(one), luminance(two)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };
  const hex = ({ r, g, b }) => `#${[r, g, b].map((c) => Math.round(c * 255).toString(16).padStart(2, "0")).join("")}`;

  /** The pixel under the text, and the text's own, painting the ancestors from the root down. */
  const pixels = (element, foreground) => {
    const chain = [];
    for (let node = element; node; node = node.parentElement) chain.unshift(node);
    const layers = chain.map((node) => {
      const css = getComputedStyle(node);
      return { background: rgba(css.backgroundColor), image: css.backgroundImage, opacity: Number(css.opacity) };
    });
    const paint = (index, under, withText) => {
      if (index === layers.length) return withText ? over(foreground, under) : under;
      const { background, opacity } = layers[index];
      return mix(paint(index + 1, over(background, under), withText), under, opacity);
    };
    const canvasColour = { r: 1, g: 1, b: 1, a: 1 };
    const images = layers.filter((layer) => layer.image !== "none").map((layer) => layer.image);
    return { text: paint(0, canvasColour, true), background: paint(0, canvasColour, false), images };
  };

  const inactive = (element) => element.closest("[disabled], [aria-disabled='true'], .ant-btn-disabled, .ant-input-disabled");
  const shown = (element) => element.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  const large = (css) => {
    const size = parseFloat(css.fontSize);
    return size >= 24 || (size >= 18.66 && Number(css.fontWeight) >= 700);
  };

  const samples = [];
  const root = document.querySelector(selector);
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (node.textContent.trim() === "" || !element || inactive(element) || !shown(element)) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    if (![...range.getClientRects()].some((rect) => rect.width > 0 && rect.height > 0)) continue;
    samples.push({ element, text: node.textContent.trim(), colour: getComputedStyle(element).color });
  }
  for (const field of root.querySelectorAll("input, textarea")) {
    if (inactive(field) || !shown(field) || ["checkbox", "radio", "hidden"].includes(field.type)) continue;
    if (field.value !== "") samples.push({ element: field, text: field.value, colour: getComputedStyle(field).color });
    else if (field.placeholder) {
      samples.push({ element: field, text: `placeholder: ${field.placeholder}`, colour: getComputedStyle(field, "::placeholder").color });
    }
  }

  const problems = [];
  for (const { element, text, colour } of samples) {
    const css = getComputedStyle(element);
    const needed = large(css) ? 3 : 4.5;
    const { text: foreground, background, images } = pixels(element, rgba(colour));
    const measured = ratio(foreground, background);
    if (measured < needed || images.length > 0) {
      problems.push({
        text: text.slice(0, 50),
        ratio: Math.round(measured * 100) / 100,
        needed,
        colours: `${hex(foreground)} on ${hex(background)}`,
        ...(images.length > 0 ? { backgroundImages: images } : {}),
        where: `${element.tagName.toLowerCase()}.${[...element.classList].join(".")}`,
      });
    }
  }
  return { checked: samples.length, problems };
}

/**
 * The texts under `selector` (the whole page by default) below WCAG AA contrast,
 * and how many texts were checked; a text over a background image is listed too,
 * its contrast unknown.
 */
export function lowContrast(page, selector = "body") {
  return page.evaluate(findLowContrast, selector);
}
