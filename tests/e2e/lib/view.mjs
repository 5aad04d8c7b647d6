// Driving Parlevo's screens through WebDriver the way a user does: by the
// texts and labels they show.
import { By, until } from "selenium-webdriver";

import { waitFor } from "./desktop.mjs";
import { storedSettings } from "./records.mjs";
import { isStill } from "./motion.mjs";

const quote = (text) => (text.includes("'") ? `"${text}"` : `'${text}'`);

export const button = (text) => By.xpath(`//button[normalize-space(.)=${quote(text)}]`);
export const byText = (text) => By.xpath(`//*[normalize-space(text())=${quote(text)}]`);

/** Clicks the shown element once it can take the click (a dialog may still be opening,
 * and a closed dialog's buttons may linger hidden in the page). */
export async function click(driver, locator) {
  return waitFor(async () => {
    for (const element of await driver.findElements(locator)) {
      if ((await element.isDisplayed()) && (await element.isEnabled())) {
        await element.click();
        return element;
      }
    }
    return null;
  }, { what: `a clickable element ${locator}` });
}

export async function waitForText(driver, text, timeout = 20000) {
  return waitFor(async () => (await driver.executeScript("return document.body.innerText")).includes(text), {
    timeout,
    what: `"${text}" on screen`,
  });
}

/** Resolves once nothing in the page is still in motion, such as a dialog zooming in (see isStill). */
export async function motionSettled(driver) {
  await waitFor(() => driver.executeScript(isStill), { what: "the page's motion to end" });
}

export async function openSettings(driver) {
  await click(driver, By.css('button[aria-label="Settings"]'));
  const keyField = await driver.wait(until.elementLocated(By.css('input[placeholder="Enter your API key"]')), 20000);
  await motionSettled(driver);
  return keyField;
}

/**
 * Turns on one of the Enhancement Options switches in the open settings dialog, and waits until
 * it is stored as `field`: true.
 */
export async function switchOn(app, label, field) {
  await click(app.driver, By.xpath('//div[@role="tab" and normalize-space(.)="Enhancement Options"]'));
  await click(app.driver, By.css(`[role="switch"][aria-label=${JSON.stringify(label)}]`));
  await waitFor(() => storedSettings(app.profile)[field] === true, { what: `"${label}" stored` });
}

/** Replaces a field's content as a user does: select all, type over it. */
export async function retype(driver, element, text) {
  await driver.wait(until.elementIsVisible(element), 20000);
  await driver.executeScript("arguments[0].focus(); arguments[0].select();", element);
  await element.sendKeys(text);
}

export async function find(driver, locator) {
  const element = await driver.wait(until.elementLocated(locator), 20000);
  await driver.wait(until.elementIsVisible(element), 20000);
  return element;
}

export async function closeDialog(driver) {
  await click(driver, By.css(".ant-modal-wrap:not([style*='display: none']) .ant-modal-close"));
}

/**
 * Switches to the web view of the window `label` that is on screen; a hidden view the app keeps
 * ready for its next window has a handle too. Resolves its handle.
 */
export async function switchToView(driver, label) {
  const script = `return new URLSearchParams(location.search).get('window') === ${JSON.stringify(label)}
    && document.visibilityState === 'visible'`;
  return waitFor(async () => {
    for (const handle of await driver.getAllWindowHandles()) {
      try {
        await driver.switchTo().window(handle);
        if (await driver.executeScript(script)) return handle;
      } catch {
        // Closed meanwhile.
      }
    }
    return null;
  }, { what: `the shown view of the window "${label}"` });
}

/** How many web views show the window `label` (hidden or not); the driver ends on `home`. */
export async function viewsOf(driver, label, home) {
  let count = 0;
  for (const handle of await driver.getAllWindowHandles()) {
    try {
      await driver.switchTo().window(handle);
      if (await driver.executeScript(`return new URLSearchParams(location.search).get('window') === ${JSON.stringify(label)}`)) count++;
    } catch {
      // Closed meanwhile.
    }
  }
  await driver.switchTo().window(home);
  return count;
}

/** The captured text the floating view shows, once it shows one; the driver must be in that view. */
export function capturedText(driver, what = "the captured text") {
  return waitFor(async () => {
    const card = await driver.findElements(By.css(".original-text-content"));
    return card.length ? card[0].getText() : null;
  }, { what });
}
