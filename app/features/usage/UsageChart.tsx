import { BarController, BarElement, CategoryScale, Chart, LinearScale, Tooltip } from "chart.js";
import { useEffect, useRef } from "react";

// Only what a bar chart needs, so the lazily loaded part stays small.
Chart.register(BarController, BarElement, CategoryScale, LinearScale, Tooltip);

export interface UsageChartColours {
  bar: string;
  text: string;
  grid: string;
}

export interface UsageChartProps {
  /** Said to screen readers in place of the picture; the values are in the table beside it. */
  title: string;
  labels: string[];
  values: number[];
  format: (value: number) => string;
  /** The axis's steps, finer than the values' own format where that would repeat a label. */
  formatTick?: (value: number) => string;
  colours: UsageChartColours;
}

/** A bar chart on a canvas; the picture is decoration for the table of values beside it. */
export default function UsageChart({ title, labels, values, format, formatTick = format, colours }: UsageChartProps) {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    if (!canvas.current) return undefined;
    const chart = new Chart(canvas.current, {
      type: "bar",
      data: { labels, datasets: [{ label: title, data: values, backgroundColor: colours.bar, borderRadius: 2 }] },
      options: {
        animation: false,
        responsive: true,
        maintainAspectRatio: false,
        plugins: {
          tooltip: { callbacks: { label: (item) => format(Number(item.raw)) } },
        },
        scales: {
          x: { ticks: { color: colours.text, maxRotation: 0, autoSkipPadding: 8 }, grid: { display: false } },
          y: {
            beginAtZero: true,
            ticks: { color: colours.text, callback: (value) => formatTick(Number(value)) },
            grid: { color: colours.grid },
          },
        },
      },
    });
    return () => chart.destroy();
  }, [title, labels, values, format, formatTick, colours]);

  return (
    <div style={{ position: "relative", height: 180 }}>
      <canvas ref={canvas} aria-hidden="true" data-chart={title} />
    </div>
  );
}
