// What a person would find cut or unreadable on a page as it is drawn now, for the browser tests
// that walk the windows' pages at their sizes:
//   clippedTexts(page)    text outside its own box or outside a box that clips it (a box that
//                         scrolls sideways counts: the text is cut where it ends), an ellipsis
//                         whose full text is in no tooltip, a word broken across two lines
//                         anywhere but after a separator, a short control label on two lines,
//                         and drop-downs and placeholders too narrow for what they show;
//   axeFindings(page)     axe-core's findings of the WCAG 2 A and AA rules at the impacts
//                         "serious" and "critical", contrast among them.
// Each finding is one line of text naming what was found and where.
import AxeBuilder from '@axe-core/playwright';

export function clippedTexts(page) {
  return page.evaluate(auditInPage);
}

const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
// Rules left out, each with its reason, so that a finding of any other rule fails the walk.
const RULES_LEFT_OUT = {};

// The first check of a page injects axe-core through @axe-core/playwright; later checks of the
// same document run the injected axe-core again, without injecting its source anew each time.
// Frames are left out: the pages' only frames show outside content (the help video).
export async function axeFindings(page) {
  const disabled = Object.keys(RULES_LEFT_OUT);
  const injected = await page.evaluate(() => typeof window.axe?.run === 'function');
  const results = injected
    ? await page.evaluate(
        ({ tags, disabled }) =>
          window.axe.run(document, { runOnly: { type: 'tag', values: tags }, rules: Object.fromEntries(disabled.map((id) => [id, { enabled: false }])), iframes: false }),
        { tags: TAGS, disabled },
      )
    : await new AxeBuilder({ page }).withTags(TAGS).disableRules(disabled).options({ iframes: false }).analyze();
  return results.violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .flatMap((violation) =>
      violation.nodes.map((node) => `${violation.id}: ${node.target.join(' ')}: ${node.failureSummary.replace(/\s+/g, ' ').trim()}`),
    );
}

// Runs in the page; everything it needs is inside it.
function auditInPage() {
  const findings = [];
  const styles = new Map();
  const style = (element) => {
    let computed = styles.get(element);
    if (!computed) styles.set(element, (computed = getComputedStyle(element)));
    return computed;
  };
  const squeeze = (text) => text.replace(/\s+/g, ' ').trim();
  const describe = (element) => {
    const label = element.getAttribute('aria-label') ?? element.getAttribute('title');
    const classes = [...element.classList].slice(0, 3).join('.');
    return `<${element.tagName.toLowerCase()}${element.id ? `#${element.id}` : ''}${classes ? `.${classes}` : ''}${label ? ` "${label}"` : ''}>`;
  };
  const report = (kind, text, element) => findings.push(`${kind}: "${squeeze(text).slice(0, 80)}" in ${describe(element)}`);

  // Not drawn for the eye: hidden, fully transparent, or visually hidden for screen readers.
  const unseen = (element) => {
    for (let node = element; node; node = node.parentElement) {
      const computed = style(node);
      if (computed.display === 'none' || computed.visibility !== 'visible' || Number(computed.opacity) === 0) return true;
      if (computed.clipPath !== 'none' || computed.clip.startsWith('rect')) return true;
    }
    return false;
  };
  const formsContainingBlock = (computed, forFixed) =>
    computed.transform !== 'none' || computed.filter !== 'none' || computed.perspective !== 'none' || /paint|layout|strict|content/.test(computed.contain) ||
    (!forFixed && computed.position !== 'static');
  // The boxes whose overflow clips an element: the containing blocks up its chain (an absolutely
  // placed element escapes the unpositioned boxes between it and its containing block, a fixed
  // one every box up to a transformed ancestor).
  const clippingBoxes = (element) => {
    const boxes = [];
    const own = style(element);
    if (!/^inline/.test(own.display) && (own.overflowX !== 'visible' || own.overflowY !== 'visible')) boxes.push(element);
    let current = element;
    while (current && current !== document.documentElement) {
      const position = style(current).position;
      let block = current.parentElement;
      if (position === 'absolute' || position === 'fixed') {
        while (block && block !== document.documentElement && !formsContainingBlock(style(block), position === 'fixed')) block = block.parentElement;
        if (position === 'fixed' && (!block || block === document.documentElement)) break;
      }
      if (!block || block === document.documentElement) break;
      const computed = style(block);
      if (computed.overflowX !== 'visible' || computed.overflowY !== 'visible') boxes.push(block);
      current = block;
    }
    return boxes;
  };
  // The box that text is drawn in: its nearest ancestor that is not laid out inline.
  const ownBox = (element) => {
    let node = element;
    while (node && /^(inline|contents)$/.test(style(node).display)) node = node.parentElement;
    return node ?? element;
  };
  const tooltipHolds = (element, text) => {
    const holder = element.closest('[title]');
    return holder !== null && squeeze(holder.getAttribute('title')).includes(squeeze(text));
  };
  const documentScrolls = ['hidden', 'clip'].every((value) => style(document.documentElement).overflowY !== value && style(document.body).overflowY !== value);
  const canScrollDown = (element) => {
    for (const box of clippingBoxes(element)) if (['auto', 'scroll'].includes(style(box).overflowY)) return true;
    return documentScrolls;
  };
  const linesOf = (rects) => {
    const tops = [];
    for (const rect of rects) if (!tops.some((top) => Math.abs(top - rect.top) < rect.height / 2)) tops.push(rect.top);
    return tops.length;
  };
  const rangeRects = (node, start, end) => {
    const range = document.createRange();
    range.setStart(node, start);
    range.setEnd(node, end);
    return [...range.getClientRects()].filter((rect) => rect.width > 0 && rect.height > 0);
  };
  const CONTROL = 'button, a, select, label, [role="button"], [role="menuitem"], [role="radio"], [role="switch"], [role="tab"], [role="option"]';
  // A word may go on in the next line after one of these, as a path or an address does.
  const SEPARATORS = '/\\-_.,:;@?&=+|)]}·';

  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent;
    const element = node.parentElement;
    if (!element || squeeze(text) === '' || /^(SCRIPT|STYLE|NOSCRIPT|OPTION|TEXTAREA|TITLE)$/.test(element.tagName)) continue;
    if (unseen(element)) continue;
    const rects = rangeRects(node, 0, text.length);
    if (rects.length === 0) continue;
    const fontSize = parseFloat(style(element).fontSize);
    const slackY = Math.max(1, fontSize * 0.25);
    const outside = (rect, box, slackX, slackYHere) => ({
      x: rect.left < box.left - slackX || rect.right > box.right + slackX,
      y: rect.top < box.top - slackYHere || rect.bottom > box.bottom + slackYHere,
    });

    // Its own box: text that spills out of it runs over whatever lies beside it.
    const own = ownBox(element);
    const ownRect = own.getBoundingClientRect();
    const spills = rects.some((rect) => {
      const out = outside(rect, ownRect, 1, slackY);
      return (out.x && style(own).overflowX === 'visible') || (out.y && style(own).overflowY === 'visible');
    });
    if (spills) {
      report('overflows its box', text, own);
      continue;
    }

    // Boxes that clip it, the window among them.
    // A box that scrolls up and down brings its text into view: the boxes around it clip that
    // text only across.
    let cut = null;
    let scrollsDown = false;
    for (const box of clippingBoxes(element)) {
      const computed = style(box);
      const bounds = box.getBoundingClientRect();
      const inner = {
        left: bounds.left + box.clientLeft,
        right: bounds.left + box.clientLeft + box.clientWidth,
        top: bounds.top + box.clientTop,
        bottom: bounds.top + box.clientTop + box.clientHeight,
      };
      const clipsY = !scrollsDown && (computed.overflowY === 'hidden' || computed.overflowY === 'clip');
      if (rects.some((rect) => outside(rect, inner, 1, slackY).x || (clipsY && outside(rect, inner, 1, slackY).y))) {
        cut = box;
        break;
      }
      if (computed.overflowY === 'auto' || computed.overflowY === 'scroll') scrollsDown = true;
    }
    const window = { left: 0, right: innerWidth, top: 0, bottom: innerHeight };
    if (!cut && rects.some((rect) => outside(rect, window, 1, 0).x || (rect.bottom > innerHeight + 1 && !canScrollDown(element)))) cut = document.documentElement;
    if (cut) {
      const ellipsis = style(cut).textOverflow === 'ellipsis' || style(element).textOverflow === 'ellipsis';
      if (!(ellipsis && tooltipHolds(element, text))) report(ellipsis ? 'cut by an ellipsis without a tooltip' : 'cut', text, cut);
      continue;
    }

    if (rects.length < 2 || linesOf(rects) < 2) continue;
    // On two lines or more: a control's short label should not be, and no word should break.
    const control = element.closest(CONTROL);
    if (control && squeeze(text).length <= 30 && squeeze(text).split(' ').length <= 4) {
      report('short label on two lines', text, control);
      continue;
    }
    for (const match of text.matchAll(/\S+/g)) {
      const start = match.index;
      const end = start + match[0].length;
      if (linesOf(rangeRects(node, start, end)) < 2) continue;
      const firstTop = rangeRects(node, start, start + 1)[0]?.top;
      for (let index = start + 1; index < end; index++) {
        const top = rangeRects(node, index, index + 1)[0]?.top;
        if (top !== undefined && firstTop !== undefined && Math.abs(top - firstTop) > fontSize / 2) {
          if (!SEPARATORS.includes(text[index - 1])) report(`word broken after "${text.slice(start, index)}"`, match[0], element);
          break;
        }
      }
    }
  }

  // Drop-downs: the chosen entry's text in a box as wide as the drop-down would need for it.
  for (const select of document.querySelectorAll('select')) {
    if (unseen(select) || select.selectedIndex < 0) continue;
    const shown = select.options[select.selectedIndex].text;
    const probe = select.cloneNode(false);
    probe.style.cssText = 'position:absolute;visibility:hidden;width:auto;min-width:0;max-width:none;flex:none';
    probe.append(new Option(shown));
    select.parentElement.append(probe);
    const needed = probe.getBoundingClientRect().width;
    probe.remove();
    if (needed > select.getBoundingClientRect().width + 1 && !tooltipHolds(select, shown)) report('drop-down too narrow for', shown, select);
  }

  // Placeholders of empty one-line fields.
  const canvas = document.createElement('canvas').getContext('2d');
  for (const input of document.querySelectorAll('input[placeholder]')) {
    if (unseen(input) || input.value !== '' || !/^(text|search|password|email|url|)$/.test(input.type)) continue;
    const computed = style(input);
    canvas.font = `${computed.fontStyle} ${computed.fontWeight} ${computed.fontSize} ${computed.fontFamily}`;
    const room = input.clientWidth - parseFloat(computed.paddingLeft) - parseFloat(computed.paddingRight);
    if (canvas.measureText(input.placeholder).width > room + 1) report('placeholder cut', input.placeholder, input);
  }
  return findings;
}
